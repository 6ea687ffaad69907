#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace tabloom::plat {
namespace {

std::filesystem::path xdgDirectory(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && *value == '/') return std::filesystem::path(value) / "tabloom";
    const char* home = std::getenv("HOME");
    std::filesystem::path base = home && *home ? home : "/tmp";
    return base / fallback / "tabloom";
}

bool writeAll(int fd, std::string_view contents) {
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

struct FileHandle {
    int fd;
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
};

std::string reason() { return std::strerror(errno); }

// `dir` as the folder reached following links and the part below it, which
// is reached following none: below the program's own folders, else the leaf.
struct Reach {
    std::filesystem::path top;
    std::filesystem::path below;
    bool own;  // in one of the program's own folders
};

Reach reachOf(const std::filesystem::path& dir) {
    const auto parts = [](const std::filesystem::path& path) {
        std::vector<std::filesystem::path> named;
        for (const auto& part : path.lexically_normal())
            if (!part.empty()) named.push_back(part);
        return named;
    };
    const auto inDir = parts(dir);
    for (const std::filesystem::path& own : {configDirectory(), dataDirectory()}) {
        const auto inOwn = parts(own);
        if (inOwn.size() > inDir.size() || !std::equal(inOwn.begin(), inOwn.end(), inDir.begin())) continue;
        std::filesystem::path below;
        for (auto part = inDir.begin() + static_cast<std::ptrdiff_t>(inOwn.size()); part != inDir.end(); ++part)
            below /= *part;
        return {own, below, true};
    }
    if (inDir.empty()) return {".", "", false};
    std::filesystem::path parent;
    for (auto part = inDir.begin(); part + 1 != inDir.end(); ++part) parent /= *part;
    return {parent.empty() ? "." : parent, inDir.back(), false};
}

// Whether a walk makes the folders it finds missing.
enum class Missing { make, leave };

// The folder opened where it is, never through a link; made when missing if asked.
int openOwnFolder(int parent, const std::filesystem::path& name, const std::filesystem::path& path, Missing missing,
                  std::optional<std::string>& problem) {
    if (missing == Missing::make && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = "cannot create " + path.string() + ": " + reason();
        return -1;
    }
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENOTDIR) {
        problem = (errno == ELOOP ? path.string() + " is a symbolic link" : "cannot open " + path.string() + ": " + reason());
        return -1;
    }
    // With O_DIRECTORY a link fails as ENOTDIR, as a file does.
    struct stat about {};
    const bool link = ::fstatat(parent, name.c_str(), &about, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(about.st_mode);
    problem = path.string() + (link ? " is a symbolic link" : " is not a folder");
    return -1;
}

// The one way the program reaches a folder: the top through links (an own
// folder the user may have made one, or elsewhere the parent), each folder
// below it through none. Its descriptor, or -1 with `problem` saying why not.
int openReached(const Reach& reach, Missing missing, std::optional<std::string>& problem) {
    const std::filesystem::path& top = reach.top;
    if (missing == Missing::make) {
        std::error_code error;
        std::filesystem::create_directories(top, error);
        if (error) {
            if (std::filesystem::exists(top) && !std::filesystem::is_directory(top))
                problem = top.string() + " is not a folder";
            else
                problem = "cannot create " + top.string() + ": " + error.message();
            return -1;
        }
    }
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        problem = "cannot open " + top.string() + ": " + reason();
        return -1;
    }
    std::filesystem::path reached = top;
    for (const auto& part : reach.below) {
        reached /= part;
        const int next = openOwnFolder(fd, part, reached, missing, problem);
        ::close(fd);
        if (next < 0) return -1;
        fd = next;
    }
    return fd;
}

// The names in the folder `fd` that are temporaries of `file`, listed
// through the descriptor the walk opened, not by path.
std::vector<std::string> temporariesIn(int fd, const std::filesystem::path& file) {
    std::vector<std::string> names;
    const int listed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (listed < 0) return names;
    DIR* folder = ::fdopendir(listed);
    if (!folder) {
        ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(folder))
        if (isTemporaryOf(entry->d_name, file)) names.emplace_back(entry->d_name);
    ::closedir(folder);
    return names;
}

// Holds a fresh temporary for its writer; false when a start's cleaner
// took it in the moment before (then the writer makes another). Never
// waits: a cleaner that was stopped while it held one holds no write.
bool holdTemporary(int fd) {
    int result = 0;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0 && errno == EWOULDBLOCK) return false;
    struct stat about {};
    // A file system without flock() leaves it unheld: cleaners cannot take it either.
    return ::fstat(fd, &about) == 0 && about.st_nlink > 0;
}

// Removes the temporary `name` in `folder` when it is a regular file of
// ours that no live writer holds.
bool removeIfLeft(int folder, const std::string& name) {
    // Neither following a link nor waiting on a FIFO.
    const FileHandle file{::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return false;
    struct stat opened {};
    if (::fstat(file.fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid()) return false;
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) return false;  // its writer is alive
    // Still the file the name gives, not one a writer made since.
    struct stat named {};
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino)
        return false;
    return ::unlinkat(folder, name.c_str(), 0) == 0;
}

}  // namespace

std::filesystem::path dataDirectory() { return xdgDirectory("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path configDirectory() { return xdgDirectory("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path documentsDirectory() { return dataDirectory() / "Documents"; }

std::optional<std::filesystem::path> appGroupDirectory(const std::string& groupId) {
    if (groupId.empty() || groupId == "." || groupId == ".." || groupId.find('/') != std::string::npos ||
        groupId.find('\0') != std::string::npos)
        return std::nullopt;
    return dataDirectory() / "AppGroup" / groupId;
}

std::optional<std::string> privateDirectoryProblem(const std::filesystem::path& dir) {
    const Reach reach = reachOf(dir);
    std::optional<std::string> problem;
    const FileHandle folder{openReached(reach, Missing::make, problem)};
    if (folder.fd < 0) return problem;
    const std::filesystem::path reached = reach.below.empty() ? reach.top : reach.top / reach.below;
    struct stat about {};
    // Changed only when it differs: a folder that cannot change (immutable,
    // read-only) but is private already serves.
    if (::fstat(folder.fd, &about) != 0)
        problem = "cannot open " + reached.string() + ": " + reason();
    else if ((about.st_mode & 07777) != 0700 && ::fchmod(folder.fd, 0700) != 0)
        problem = "cannot make " + reached.string() + " private (mode 0700): " + reason();
    return problem;
}

bool folderReachable(const std::filesystem::path& dir) {
    std::optional<std::string> problem;
    return FileHandle{openReached(reachOf(dir), Missing::leave, problem)}.fd >= 0;
}

bool ensurePrivateDirectory(const std::filesystem::path& dir) { return !privateDirectoryProblem(dir); }

bool writeFileAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode,
                         const std::function<void(ReplaceStep)>& atStep) {
    const auto reached = [&](ReplaceStep step) {
        if (atStep) atStep(step);
        return true;
    };
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
        fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) return false;
        reached(ReplaceStep::named);
        // Held until it has taken the file's place: a start removes only temporaries no writer holds.
        if (!holdTemporary(fd)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return false;
    reached(ReplaceStep::held);
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, contents) && reached(ReplaceStep::written) &&
              ::fsync(fd) == 0 && reached(ReplaceStep::synced) && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int error = errno;  // for the caller's message
        ::unlink(temporary.c_str());
        ::close(fd);
        errno = error;
        return false;
    }
    reached(ReplaceStep::renamed);
    ::close(fd);
    int dirFd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool isTemporaryOf(std::string_view name, const std::filesystem::path& file) {
    const std::string prefix = "." + file.filename().string() + ".";
    constexpr std::size_t randomPart = 6;  // mkstemp's XXXXXX: letters and digits
    if (name.size() != prefix.size() + randomPart || !name.starts_with(prefix)) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

std::size_t removeLeftTemporaries(const std::filesystem::path& file) {
    const Reach reach = reachOf(file.parent_path());
    // Elsewhere a name of this shape may well be another program's file.
    if (!reach.own) return 0;
    std::optional<std::string> problem;
    const FileHandle folder{openReached(reach, Missing::leave, problem)};
    if (folder.fd < 0) return 0;
    std::size_t removed = 0;
    for (const std::string& name : temporariesIn(folder.fd, file)) removed += removeIfLeft(folder.fd, name) ? 1 : 0;
    return removed;
}

bool rewriteFile(const std::filesystem::path& path, std::string_view contents, unsigned mode) {
    return writeFileAtomically(path, contents, mode) || rewriteInPlace(path, contents);
}

bool rewriteInPlace(const std::filesystem::path& path, std::string_view contents,
                    const std::function<void()>& betweenSteps) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // The contents are on the disk before the file is cut to them: an end in
    // between leaves them whole at the start, followed by old bytes.
    bool ok = writeAll(fd, contents) && ::fdatasync(fd) == 0;
    if (ok && betweenSteps) betweenSteps();
    ok = ok && ::ftruncate(fd, static_cast<off_t>(contents.size())) == 0;
    return ::close(fd) == 0 && ok;
}

std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t maxBytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error || size > maxBytes) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

OwnFileRead readOwnFile(const std::filesystem::path& path, std::size_t maxBytes) {
    const FileHandle file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT) return {};
        if (errno == ELOOP) return {std::nullopt, "is a symbolic link"};
        return {std::nullopt, std::string("cannot be read (") + std::strerror(errno) + ")"};
    }
    struct stat info{};
    if (::fstat(file.fd, &info) != 0) return {std::nullopt, std::string("cannot be read (") + std::strerror(errno) + ")"};
    if (!S_ISREG(info.st_mode)) return {std::nullopt, "is not a regular file"};
    const std::string tooLarge = "is larger than " + std::to_string(maxBytes) + " bytes";
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return {std::nullopt, tooLarge};
    // One byte more than fstat gave tells a file that grew since; it may not
    // pass the bound.
    std::string contents(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t filled = 0;
    while (true) {
        if (filled == contents.size()) {
            if (filled > maxBytes) return {std::nullopt, tooLarge};
            contents.resize(std::min(contents.size() * 2, maxBytes + 1));
        }
        const ssize_t got = ::read(file.fd, contents.data() + filled, contents.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {std::nullopt, std::string("cannot be read (") + std::strerror(errno) + ")"};
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    contents.resize(filled);
    return {std::move(contents), std::nullopt};
}

}  // namespace tabloom::plat
