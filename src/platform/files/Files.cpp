/*
 * Finds the program's XDG folders and reads and rewrites files in them. Each path-taking function
 * reaches the parent folder with OwnFolder::reach, which makes nothing, and passes the leaf name
 * to an OwnFolder overload, so the work goes through the folder's descriptor rather than the path.
 * rewriteFile tries OwnFolder::replace first and falls back to rewriteInPlace. readOwnFile opens
 * without following a link or blocking on a FIFO, and readOpened keeps to maxBytes even when the
 * file grows after fstat.
 */
#include "platform/files/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace tabloom::plat {
namespace {

// The variable counts only when it holds an absolute path; otherwise the result is HOME/fallback,
// or /tmp/fallback without HOME. With XDG_DATA_HOME unset and HOME=/home/u, this gives
// /home/u/.local/share/tabloom.
std::filesystem::path xdgDirectory(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && *value == '/') return std::filesystem::path(value) / "tabloom";
    const char* home = std::getenv("HOME");
    std::filesystem::path base = home && *home ? home : "/tmp";
    return base / fallback / "tabloom";
}

bool writeAll(int fd, std::string_view contents) {
    const char* data = contents.data();
    std::size_t left = contents.size();
    // A short write reports how much it took, so the loop moves past it and writes the rest; EINTR
    // retries with nothing written.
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

// Closes the descriptor on every return from readOpened; a negative one, from a failed open, is
// left alone.
struct FileHandle {
    int fd;
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::filesystem::path dataDirectory() { return xdgDirectory("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path configDirectory() { return xdgDirectory("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path documentsDirectory() { return dataDirectory() / "Documents"; }

std::optional<std::filesystem::path> appGroupDirectory(const std::string& groupId) {
    // The id must stay one path component; a NUL inside would cut the name short at the system
    // call.
    if (groupId.empty() || groupId == "." || groupId == ".." || groupId.find('/') != std::string::npos ||
        groupId.find('\0') != std::string::npos)
        return std::nullopt;
    return dataDirectory() / "AppGroup" / groupId;
}

std::optional<std::string> privateDirectoryProblem(const std::filesystem::path& dir) {
    const OwnFolder folder = OwnFolder::makePrivate(dir);
    if (folder.problem()) return folder.problem()->text;
    return std::nullopt;
}

bool folderReachable(const std::filesystem::path& dir) { return OwnFolder::reach(dir).reached(); }

bool ensurePrivateDirectory(const std::filesystem::path& dir) { return !privateDirectoryProblem(dir); }

bool writeFileAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode,
                         const std::function<void(ReplaceStep)>& atStep) {
    // A parent that cannot be reached leaves the folder without a descriptor, so replace fails
    // with EBADF.
    return OwnFolder::reach(path.parent_path()).replace(path.filename().string(), contents, mode, atStep);
}

std::size_t removeLeftTemporaries(const std::filesystem::path& file) {
    // Gives 0 when the folder is not reached or lies outside the program's own folders.
    return OwnFolder::reach(file.parent_path()).removeLeftTemporaries(file.filename().string());
}

bool rewriteFile(const std::filesystem::path& path, std::string_view contents, unsigned mode) {
    return rewriteFile(OwnFolder::reach(path.parent_path()), path.filename().string(), contents, mode);
}

bool rewriteFile(const OwnFolder& folder, const std::string& name, std::string_view contents, unsigned mode) {
    // rewriteInPlace runs only when replace fails, for example when no temporary can be made in
    // the folder.
    return folder.replace(name, contents, mode) || rewriteInPlace(folder, name, contents);
}

bool rewriteInPlace(const std::filesystem::path& path, std::string_view contents,
                    const std::function<void()>& betweenSteps) {
    return rewriteInPlace(OwnFolder::reach(path.parent_path()), path.filename().string(), contents, betweenSteps);
}

bool rewriteInPlace(const OwnFolder& folder, const std::string& name, std::string_view contents,
                    const std::function<void()>& betweenSteps) {
    const int fd = folder.open(name, O_WRONLY);
    if (fd < 0) return false;
    // The contents are on the disk before the file is cut to them: an end in
    // between leaves them whole at the start, followed by old bytes.
    bool ok = writeAll(fd, contents) && ::fdatasync(fd) == 0;
    if (ok && betweenSteps) betweenSteps();
    // The cut comes only after the sync, so a process ended in betweenSteps leaves the new
    // contents whole.
    ok = ok && ::ftruncate(fd, static_cast<off_t>(contents.size())) == 0;
    // The descriptor is closed even after a failed step; a failed close also makes the result
    // false.
    return ::close(fd) == 0 && ok;
}

std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t maxBytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::error_code error;
    // file_size fails on a missing file or a folder, which gives nullopt.
    auto size = std::filesystem::file_size(path, error);
    if (error || size > maxBytes) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

namespace {

OwnFileRead readOpened(int fd, std::size_t maxBytes) {
    const FileHandle file{fd};
    if (file.fd < 0) {
        // errno still holds the open's error here. ENOENT gives both fields empty, which means
        // there is no file.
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
        // The buffer grows up to maxBytes + 1. With maxBytes 100 and st_size 10, it goes 11, 22,
        // 44, 88, then 101; filling all 101 bytes returns tooLarge.
        if (filled == contents.size()) {
            if (filled > maxBytes) return {std::nullopt, tooLarge};
            contents.resize(std::min(contents.size() * 2, maxBytes + 1));
        }
        const ssize_t got = ::read(file.fd, contents.data() + filled, contents.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {std::nullopt, std::string("cannot be read (") + std::strerror(errno) + ")"};
        // A zero-byte read is the end of the file.
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    contents.resize(filled);
    return {std::move(contents), std::nullopt};
}

}  // namespace

OwnFileRead readOwnFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // O_NONBLOCK lets a FIFO open return at once; O_NOFOLLOW fails a link with ELOOP, reported as
    // "is a symbolic link".
    return readOpened(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC), maxBytes);
}

OwnFileRead readOwnFile(const OwnFolder& folder, const std::string& name, std::size_t maxBytes) {
    // A folder that was never opened gives EBADF, reported as "cannot be read".
    return readOpened(folder.open(name, O_RDONLY | O_NONBLOCK), maxBytes);
}

}  // namespace tabloom::plat
