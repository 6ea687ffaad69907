#include "platform/files/OwnFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/files/Files.h"

namespace tabloom::plat {
namespace {

struct FolderEntry {
    int fd;
    ~FolderEntry() {
        if (fd >= 0) ::close(fd);
    }
};

std::string systemReason() { return std::strerror(errno); }

bool writeWhole(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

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

FolderProblem otherProblem(const std::filesystem::path& at, std::string text) {
    return {FolderProblem::Kind::other, at, std::move(text)};
}

// The folder opened where it is, never through a link; made when missing if asked.
int openBelow(int parent, const std::filesystem::path& name, const std::filesystem::path& path, Missing missing,
              std::optional<FolderProblem>& problem) {
    if (missing == Missing::make && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = otherProblem(path, "cannot create " + path.string() + ": " + systemReason());
        return -1;
    }
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == ELOOP) {
        problem = FolderProblem{FolderProblem::Kind::link, path, path.string() + " is a symbolic link"};
        return -1;
    }
    if (errno != ENOTDIR) {
        problem = otherProblem(path, "cannot open " + path.string() + ": " + systemReason());
        return -1;
    }
    // With O_DIRECTORY a link fails as ENOTDIR, as a file does.
    struct stat about {};
    const bool link = ::fstatat(parent, name.c_str(), &about, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(about.st_mode);
    problem = link ? FolderProblem{FolderProblem::Kind::link, path, path.string() + " is a symbolic link"}
                   : FolderProblem{FolderProblem::Kind::notFolder, path, path.string() + " is not a folder"};
    return -1;
}

// The one way the program reaches a folder: the top through links (an own
// folder the user may have made one, or elsewhere the parent), each folder
// below it through none. Its descriptor, or -1 with `problem` saying why not.
int openReached(const Reach& reach, Missing missing, std::optional<FolderProblem>& problem) {
    const std::filesystem::path& top = reach.top;
    if (missing == Missing::make) {
        std::error_code error;
        std::filesystem::create_directories(top, error);
        if (error) {
            if (std::filesystem::exists(top) && !std::filesystem::is_directory(top))
                problem = FolderProblem{FolderProblem::Kind::notFolder, top, top.string() + " is not a folder"};
            else
                problem = otherProblem(top, "cannot create " + top.string() + ": " + error.message());
            return -1;
        }
    }
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        problem = otherProblem(top, "cannot open " + top.string() + ": " + systemReason());
        return -1;
    }
    std::filesystem::path reached = top;
    for (const auto& part : reach.below) {
        reached /= part;
        const int next = openBelow(fd, part, reached, missing, problem);
        ::close(fd);
        if (next < 0) return -1;
        fd = next;
    }
    return fd;
}

std::function<void(WalkStep, const std::filesystem::path&)>& walkHook() {
    static std::function<void(WalkStep, const std::filesystem::path&)> hook;
    return hook;
}

std::filesystem::path walkedTo(const Reach& walk) { return walk.below.empty() ? walk.top : walk.top / walk.below; }

void walkStepReached(WalkStep step, const Reach& walk) {
    if (walkHook()) walkHook()(step, walkedTo(walk));
}

// A name for a temporary: mkstemp's six letters and digits.
std::string randomSuffix() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(::random());
    std::string suffix;
    for (unsigned char byte : bytes) suffix += alphabet[byte % (sizeof alphabet - 1)];
    return suffix;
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
    const FolderEntry file{::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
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

OwnFolder::OwnFolder(int fd, std::filesystem::path path, bool own) : fd_(fd), path_(std::move(path)), own_(own) {}

OwnFolder::~OwnFolder() {
    if (fd_ >= 0) ::close(fd_);
}

OwnFolder::OwnFolder(OwnFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), own_(other.own_),
      problem_(std::move(other.problem_)) {}

OwnFolder& OwnFolder::operator=(OwnFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        own_ = other.own_;
        problem_ = std::move(other.problem_);
    }
    return *this;
}

OwnFolder OwnFolder::makePrivate(const std::filesystem::path& dir) {
    const Reach walk = reachOf(dir);
    walkStepReached(WalkStep::starting, walk);
    std::optional<FolderProblem> problem;
    OwnFolder folder(openReached(walk, Missing::make, problem), walkedTo(walk), walk.own);
    if (folder.fd_ >= 0) {
        struct stat about {};
        // Changed only when it differs: a folder that cannot change (immutable,
        // read-only) but is private already serves.
        if (::fstat(folder.fd_, &about) != 0)
            problem = otherProblem(folder.path_, "cannot open " + folder.path_.string() + ": " + systemReason());
        else if ((about.st_mode & 07777) != 0700 && ::fchmod(folder.fd_, 0700) != 0)
            problem = otherProblem(folder.path_, "cannot make " + folder.path_.string() + " private (mode 0700): " + systemReason());
        if (problem) {
            ::close(folder.fd_);
            folder.fd_ = -1;
        }
    }
    folder.problem_ = std::move(problem);
    walkStepReached(WalkStep::reached, walk);
    return folder;
}

OwnFolder OwnFolder::reach(const std::filesystem::path& dir) {
    const Reach walk = reachOf(dir);
    walkStepReached(WalkStep::starting, walk);
    std::optional<FolderProblem> problem;
    OwnFolder folder(openReached(walk, Missing::leave, problem), walkedTo(walk), walk.own);
    folder.problem_ = std::move(problem);
    walkStepReached(WalkStep::reached, walk);
    return folder;
}

void OwnFolder::atWalkSteps(std::function<void(WalkStep, const std::filesystem::path&)> hook) {
    walkHook() = std::move(hook);
}

int OwnFolder::open(const std::string& name, int flags, mode_t mode) const {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    return ::openat(fd_, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

std::optional<struct stat> OwnFolder::stat(const std::string& name) const {
    struct stat about {};
    if (fd_ < 0 || ::fstatat(fd_, name.c_str(), &about, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return about;
}

std::optional<std::string> OwnFolder::read(const std::string& name, std::size_t maxBytes) const {
    // Not waiting on a FIFO in the file's place.
    const FolderEntry file{open(name, O_RDONLY | O_NONBLOCK)};
    struct stat about {};
    if (file.fd < 0 || ::fstat(file.fd, &about) != 0 || !S_ISREG(about.st_mode) ||
        static_cast<std::uint64_t>(about.st_size) > maxBytes)
        return std::nullopt;
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > maxBytes) return std::nullopt;
    }
}

bool OwnFolder::replace(const std::string& name, std::string_view contents, unsigned mode,
                        const std::function<void(ReplaceStep)>& atStep) const {
    const auto reached = [&](ReplaceStep step) {
        if (atStep) atStep(step);
        return true;
    };
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = "." + name + "." + randomSuffix();
        fd = open(temporary, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0 && errno == EEXIST) continue;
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
    const bool ok = ::fchmod(fd, mode) == 0 && writeWhole(fd, contents) && reached(ReplaceStep::written) &&
                    ::fsync(fd) == 0 && reached(ReplaceStep::synced) &&
                    ::renameat(fd_, temporary.c_str(), fd_, name.c_str()) == 0;
    if (!ok) {
        const int error = errno;  // for the caller's message
        ::unlinkat(fd_, temporary.c_str(), 0);
        ::close(fd);
        errno = error;
        return false;
    }
    reached(ReplaceStep::renamed);
    ::close(fd);
    ::fsync(fd_);
    return true;
}

bool OwnFolder::rename(const std::string& from, const std::string& to) const {
    if (fd_ < 0) errno = EBADF;
    return fd_ >= 0 && ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

bool OwnFolder::moveAside(const std::string& from, const std::string& to) const {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without it.
    return ::linkat(fd_, from.c_str(), fd_, to.c_str(), 0) == 0 && ::unlinkat(fd_, from.c_str(), 0) == 0;
}

bool OwnFolder::remove(const std::string& name) const {
    if (fd_ < 0) errno = EBADF;
    return fd_ >= 0 && ::unlinkat(fd_, name.c_str(), 0) == 0;
}

std::vector<std::string> OwnFolder::names() const {
    std::vector<std::string> names;
    // Listed through the descriptor the walk opened, not by path.
    const int listed = fd_ < 0 ? -1 : ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return names;
    DIR* folder = ::fdopendir(listed);
    if (!folder) {
        ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(folder);
    return names;
}

std::size_t OwnFolder::removeLeftTemporaries(const std::string& name) const {
    // Elsewhere a name of this shape may well be another program's file.
    if (fd_ < 0 || !own_) return 0;
    std::size_t removed = 0;
    for (const std::string& found : names())
        if (isTemporaryOf(found, name)) removed += removeIfLeft(fd_, found) ? 1 : 0;
    return removed;
}

bool isTemporaryOf(std::string_view name, const std::filesystem::path& file) {
    const std::string prefix = "." + file.filename().string() + ".";
    constexpr std::size_t randomPart = 6;  // mkstemp's XXXXXX: letters and digits
    if (name.size() != prefix.size() + randomPart || !name.starts_with(prefix)) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

}  // namespace tabloom::plat
