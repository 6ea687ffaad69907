#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>

namespace tabloom::test {

// In a child just forked by the test process `test`: the child is killed
// when the test goes, however it goes (Ctrl-C, a time-out's SIGKILL, a
// crash), even while a test has it stopped, which no other signal ends.
// Only system calls: safe between fork() and exec() in a threaded test.
void dieWithTheTest(pid_t test);

// Ends the child `pid` and reaps it: SIGTERM (and SIGCONT, should a test
// have stopped it), then SIGKILL once `grace` passes. Some servers miss a
// SIGTERM that lands while they are busy and sleep on until a timer of
// minutes. Returns the exit status, or 128 + the signal that ended it.
int stopChild(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(2));
// Whether `pid` has ended: gone, or a zombie waiting for its parent.
bool hasEnded(pid_t pid);
// Whether `pid` exists as a zombie: ended, and nobody reaped it.
bool isZombie(pid_t pid);
// Whether `pid` holds the IPv4 TCP socket whose local port is `port`.
bool holdsTcpPort(pid_t pid, std::uint16_t port);
// The live processes that `parent` started and that now run `program`.
std::set<pid_t> runningChildren(pid_t parent, const std::filesystem::path& program);

}  // namespace tabloom::test
