#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/OwnFolder.h"

namespace tabloom::plat {

// $XDG_DATA_HOME/tabloom (else ~/.local/share/tabloom).
std::filesystem::path dataDirectory();
// $XDG_CONFIG_HOME/tabloom (else ~/.config/tabloom).
std::filesystem::path configDirectory();
// The application's "Documents": dataDirectory()/Documents.
std::filesystem::path documentsDirectory();
// The app-group container: dataDirectory()/AppGroup/<group id>. The id is
// used as one path component: an id that is empty, "." or "..", or holds "/",
// gives nullopt.
std::optional<std::filesystem::path> appGroupDirectory(const std::string& groupId);

// Creates the directory and its parents; the leaf gets mode 0700 (and is
// tightened to 0700 when it has another mode). The program's own folders,
// configDirectory() and dataDirectory(), may be links the user made;
// below them no symbolic link is followed, and elsewhere none at the leaf:
// a link there is refused. Nullopt when the folder is ready, else what
// failed, with the system's reason ("cannot make DIR private (mode 0700):
// Operation not permitted").
std::optional<std::string> privateDirectoryProblem(const std::filesystem::path& dir);
// privateDirectoryProblem() without the reason: false on failure.
bool ensurePrivateDirectory(const std::filesystem::path& dir);
// Whether `dir` is a folder reached as privateDirectoryProblem() reaches it,
// through no link where that follows none; nothing is made or changed.
bool folderReachable(const std::filesystem::path& dir);

// OwnFolder::replace() in the folder of `path`, reached by its walk: so a
// crash leaves either the old or the new file, and removeLeftTemporaries()
// tells a live writer's temporary from one a killed writer left.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0600,
                         const std::function<void(ReplaceStep)>& atStep = {});

// Removes the temporaries of `file` that writes ended mid-way left beside
// it: regular files of this user, named as writeFileAtomically() names
// them, that no live writer holds. Nothing else in the folder is touched.
// Only in the program's own folders, reached as privateDirectoryProblem()
// reaches them: a folder that is (or lies behind) a link below
// configDirectory() or dataDirectory(), or one outside both, is left as it
// is, and nothing is made. Returns how many went.
std::size_t removeLeftTemporaries(const std::filesystem::path& file);

// For a log cut to its bound: atomically where the folder allows it, else
// rewriteInPlace, which needs no writable folder. False when neither works.
bool rewriteFile(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0600);
bool rewriteFile(const OwnFolder& folder, const std::string& name, std::string_view contents, unsigned mode = 0600);

// Writes `contents` over the start of the existing file, syncs, then cuts the
// file at their end: a process ended between the two steps leaves the
// contents whole, followed by part of the old file. `betweenSteps` runs
// between them (tests end the process there). A writer appending to the file
// meanwhile loses its bytes: each log has one writing process.
bool rewriteInPlace(const std::filesystem::path& path, std::string_view contents,
                    const std::function<void()>& betweenSteps = {});
bool rewriteInPlace(const OwnFolder& folder, const std::string& name, std::string_view contents,
                    const std::function<void()>& betweenSteps = {});

// Whole file, or nullopt when it cannot be read or exceeds maxBytes.
std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t maxBytes = 64 * 1024 * 1024);

// A file another program may have put in our place, read without blocking
// (a FIFO) or following a link: `contents` when it is a regular file of at
// most maxBytes, else `problem` says why not for the terminal ("is a
// symbolic link", "is not a regular file", ...). Both empty when there is
// no file.
struct OwnFileRead {
    std::optional<std::string> contents;
    std::optional<std::string> problem;
};
OwnFileRead readOwnFile(const std::filesystem::path& path, std::size_t maxBytes);
OwnFileRead readOwnFile(const OwnFolder& folder, const std::string& name, std::size_t maxBytes);

}  // namespace tabloom::plat
