// What the tests start goes with them: a suite stopped with Ctrl-C or a
// test killed at its time-out leaves no program behind, not even one the
// test had stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/Processes.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

namespace tabloom::test {
namespace {

using namespace std::chrono_literals;

// Runs `start` in a process of its own that stops what it started and is
// then killed; what it started, as `start` returned it.
pid_t startedByAKilledTest(const std::function<pid_t()>& start) {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    const pid_t test = ::fork();
    if (test == 0) {
        ::close(ends[0]);
        const pid_t started = start();
        ::kill(started, SIGSTOP);
        [[maybe_unused]] const ssize_t written = ::write(ends[1], &started, sizeof started);
        ::raise(SIGKILL);
    }
    ::close(ends[1]);
    pid_t started = -1;
    if (test < 0 || ::read(ends[0], &started, sizeof started) != sizeof started) started = -1;
    ::close(ends[0]);
    if (test > 0) ::waitpid(test, nullptr, 0);
    return started;
}

TEST(TestChildren, AStoppedProgramGoesWithTheTestThatStartedIt) {
    TempDir out;
    const struct {
        const char* name;
        std::function<pid_t()> start;
    } kinds[] = {
        {"a spawned program",
         [&] {
             const pid_t pid = (new SpawnedProgram("/bin/sleep", {"600"}, {}, out.path()))->pid();
             // Stopped once it runs the program, as the tests stop theirs.
             const auto exe = "/proc/" + std::to_string(pid) + "/exe";
             std::error_code error;
             while (std::filesystem::read_symlink(exe, error).filename() != "sleep") std::this_thread::sleep_for(1ms);
             return pid;
         }},
        {"an X server", [] { return (new XvfbServer())->pid(); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const pid_t started = startedByAKilledTest(kind.start);
        ASSERT_GT(started, 0);
        bool gone = false;
        for (const auto until = std::chrono::steady_clock::now() + 10s; !gone && std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(10ms))
            gone = hasEnded(started);
        EXPECT_TRUE(gone) << "left behind, stopped";
        if (!gone) ::kill(started, SIGKILL);
    }
}

}  // namespace
}  // namespace tabloom::test
