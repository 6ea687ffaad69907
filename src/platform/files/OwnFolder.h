#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabloom::plat {

// Why a folder could not be reached: the walk met a link, or a file, where
// it follows none, or the system refused (with its reason in `text`).
struct FolderProblem {
    enum class Kind { link, notFolder, other };
    Kind kind = Kind::other;
    // The folder that stands in the way.
    std::filesystem::path at;
    // For the log and the terminal ("DIR is a symbolic link", "cannot create DIR: …").
    std::string text;
};

// The steps of a replacement, for tests that end a writer at each.
enum class ReplaceStep {
    named,    // the temporary is there, not yet held
    held,     // its writer holds it
    written,  // the contents are in it
    synced,   // and on the disk
    renamed,  // it has taken the file's place
};

// The steps of a walk, for tests that move the folder between them.
enum class WalkStep {
    starting,  // no folder looked at yet
    reached,   // the walk is done; the acts in the folder follow
};

// A folder held open as the walk reached it: the program's own folders,
// configDirectory() and dataDirectory(), through links the user made, each
// folder below them through none (elsewhere, a link at the leaf is refused).
// Every act in it names a file in this descriptor, so a folder swapped for a
// link after the walk is never written through: the acts land in the folder
// that was checked, wherever it has moved. Names are single components.
class OwnFolder {
public:
    // Makes what is missing, and tightens the leaf to mode 0700 where it has
    // another mode (a folder that cannot change but is private serves).
    static OwnFolder makePrivate(const std::filesystem::path& dir);
    // Only reaches it; nothing is made or changed.
    static OwnFolder reach(const std::filesystem::path& dir);
    // Runs `hook` at each step of every walk in the process, with the folder
    // walked to; empty ends it. For tests: set while no walk is under way.
    static void atWalkSteps(std::function<void(WalkStep, const std::filesystem::path&)> hook);

    OwnFolder() = default;
    ~OwnFolder();
    OwnFolder(OwnFolder&& other) noexcept;
    OwnFolder& operator=(OwnFolder&& other) noexcept;
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;

    bool reached() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    // Why it was not reached.
    const std::optional<FolderProblem>& problem() const { return problem_; }
    // Whether it lies in one of the program's own folders.
    bool own() const { return own_; }

    // openat() of `name` with `flags` (never following a link at it); -1 with errno.
    int open(const std::string& name, int flags, mode_t mode = 0600) const;
    // lstat() of `name`.
    std::optional<struct stat> stat(const std::string& name) const;
    // Whole regular file, or nullopt when it is none, cannot be read or exceeds maxBytes.
    std::optional<std::string> read(const std::string& name, std::size_t maxBytes) const;

    // Replaces `name` with `contents` so a crash leaves either the old or the
    // new file: a temporary beside it ("." + name + ".XXXXXX"), held locked
    // until it has taken the file's place, fsync, rename, fsync of the folder.
    // False on failure, with errno saying why; the old file stays. `atStep`
    // runs after each step.
    bool replace(const std::string& name, std::string_view contents, unsigned mode = 0600,
                 const std::function<void(ReplaceStep)>& atStep = {}) const;
    // rename() within the folder, replacing `to`.
    bool rename(const std::string& from, const std::string& to) const;
    // Moves `from` to `to` where nothing is; false when something is (EEXIST).
    bool moveAside(const std::string& from, const std::string& to) const;
    bool remove(const std::string& name) const;
    // Removes the temporaries of `name` that writes ended mid-way left:
    // regular files of this user that no live writer holds. Only in the
    // program's own folders. Returns how many went.
    std::size_t removeLeftTemporaries(const std::string& name) const;
    // The names in the folder.
    std::vector<std::string> names() const;

private:
    OwnFolder(int fd, std::filesystem::path path, bool own);

    int fd_ = -1;
    std::filesystem::path path_;
    bool own_ = false;
    std::optional<FolderProblem> problem_;
};

// Whether `name` is that of a temporary OwnFolder::replace() makes for `file`.
bool isTemporaryOf(std::string_view name, const std::filesystem::path& file);

}  // namespace tabloom::plat
