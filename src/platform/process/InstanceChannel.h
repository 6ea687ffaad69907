#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/PeerOwner.h"
#include "platform/process/HandOverWait.h"

namespace tabloom::plat {

// The Unix socket on which the running copy of the application listens for a
// second start of the same settings folder, which asks it to come to the
// front. Only this user's processes are answered, and only theirs are asked.

// The request and its answer, one line each.
inline constexpr std::string_view activateRequest = "activate\n";
inline constexpr std::string_view activatedAnswer = "ok\n";

// In the settings folder when the path fits a socket address; else in the
// user's runtime folder under a name that stands for the settings folder;
// nullopt when neither can be used.
std::optional<std::filesystem::path> instanceSocketPath(const std::filesystem::path& settingsDir,
                                                        const std::filesystem::path& runtimeDir);
// The name in the user's runtime folder that stands for the settings folder,
// also where a settings folder that takes no new file (immutable, read-only)
// cannot hold the socket; nullopt when the runtime folder cannot be used.
std::optional<std::filesystem::path> runtimeSocketPath(const std::filesystem::path& settingsDir,
                                                       const std::filesystem::path& runtimeDir);

// A listening socket at `path` (0600), replacing what a copy that died left
// there; closed and removed again when the object goes. Made, replaced and
// removed in `folder` (a descriptor of the path's folder, as the caller
// reached it), else in the folder the path names as it is now; in that
// folder wherever it moves.
class InstanceListener {
public:
    explicit InstanceListener(std::filesystem::path path, int folder = -1);
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    // -1 when it could not listen; then why() says why.
    int fd() const { return fd_; }
    const std::string& why() const { return why_; }
    const std::filesystem::path& path() const { return path_; }

    // One waiting connection, non-blocking, when it comes from this user;
    // -1 otherwise (with the reason in `why` when one was refused).
    int acceptSameUser(std::string& why) const;

private:
    std::filesystem::path path_;
    int folder_ = -1;
    int fd_ = -1;
    std::string why_;
};

// What the other end of a Unix socket is: its user and process.
struct UnixPeer {
    uid_t uid = 0;
    pid_t pid = 0;
};
std::optional<UnixPeer> unixPeer(int fd);

// A second start asking the running copy to come to the front.
struct HandOver {
    enum class Result {
        answered,     // it came to the front
        absent,       // nobody listens (yet, or any more)
        foreignPeer,  // the socket belongs to another user
        silent,       // connected, but no answer: the copy is stopped, stuck or out of time
        failed,       // anything else
    };
    Result result = Result::failed;
    pid_t pid = 0;  // the process that took the connection
    // Its program, where the kernel names it.
    std::optional<PeerProgram> program;
    std::string why;
    // Whether what took the connection is this program: its executable is
    // ours, or it answered as only this program does.
    bool isThisProgram() const { return result == Result::answered || (program && program->ours); }
};
// A copy that takes no connection at all is given `stillBound`; once
// connected, it is waited for as HandOverWait says.
HandOver askToActivate(const std::filesystem::path& path, HandOverWait::Bounds bounds);

}  // namespace tabloom::plat
