#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace tabloom::plat {

// The user owning the TCP socket at the other end of the loopback
// connection `fd`, as the kernel's socket diagnostics report it (looked up
// by the connection's address and port pair). nullopt when it cannot be told,
// also while the other end is a listener's connection still being set up.
std::optional<uid_t> loopbackPeerOwner(int fd);

// True when the other end of `fd` belongs to this process's effective user.
// Otherwise false, with the reason in `why` for the log.
bool peerIsSameUser(int fd, std::string& why);
// The same decision for an `owner` the caller has already looked up.
bool peerIsSameUser(int fd, std::optional<uid_t> owner, std::string& why);

// The program that process `pid` runs, as the kernel names it, and whether
// it is this process's own: the same file, or the one that stood at this
// program's path before a rebuild replaced it. nullopt when the kernel does
// not tell (gone, another user's, hidden from us).
struct PeerProgram {
    std::string path;
    bool ours = false;
};
std::optional<PeerProgram> peerProgram(pid_t pid);

}  // namespace tabloom::plat
