#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <set>

namespace tabloom::test {

// Whether `pid` has ended: gone, or a zombie waiting for its parent.
bool hasEnded(pid_t pid);
// Whether `pid` exists as a zombie: ended, and nobody reaped it.
bool isZombie(pid_t pid);
// Whether `pid` holds the IPv4 TCP socket whose local port is `port`.
bool holdsTcpPort(pid_t pid, std::uint16_t port);
// The live processes that `parent` started and that now run `program`.
std::set<pid_t> runningChildren(pid_t parent, const std::filesystem::path& program);

}  // namespace tabloom::test
