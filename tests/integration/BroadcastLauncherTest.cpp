#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/BroadcastLauncher.h"
#include "session/CaptureFailure.h"
#include "support/BroadcastBundle.h"
#include "support/FreePort.h"
#include "support/LoopbackListener.h"
#include "support/Processes.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> pattern{"--source", "pattern", "--size", "64x64"};

std::vector<std::string> tiedPattern(std::uint16_t port) {
    auto arguments = plat::BroadcastLauncher::tiedArguments(port);
    arguments.insert(arguments.end(), pattern.begin(), pattern.end());
    return arguments;
}

bool endsWithin(plat::BroadcastLauncher& launcher, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (launcher.runningPid()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string procLink(pid_t pid, const std::string& entry) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/" + entry, error).string();
}

bool becomes(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Once `pid` runs `program`, the descriptors it holds and what each is.
std::map<int, std::string> descriptorsOnceRunning(pid_t pid, const std::filesystem::path& program) {
    const auto target = std::filesystem::canonical(program).string();
    if (!becomes([&] { return procLink(pid, "exe") == target; }, 10s)) return {{-1, "never ran " + target}};
    std::map<int, std::string> held;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        const std::string fd = entry.path().filename().string();
        held[std::stoi(fd)] = procLink(pid, "fd/" + fd);
    }
    return held;
}

// A descriptor of this process without close-on-exec, as a library may open one.
int inheritable(int fd) {
    ::fcntl(fd, F_SETFD, 0);
    return fd;
}

// A listening TCP socket without close-on-exec.
int inheritableListener(std::uint16_t& port) {
    const auto listener = test::listenOnLoopback();
    port = listener.port;
    return inheritable(listener.fd);
}

int inheritableConnection(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

// The process at the other end of the next connection to `listener` (among
// `candidates`), or 0 when none came within `limit`.
pid_t nextPeer(int listener, std::chrono::milliseconds limit, const std::set<pid_t>& candidates) {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(limit.count())) != 1) return 0;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int connection = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    pid_t owner = 0;
    for (pid_t candidate : candidates)
        if (test::holdsTcpPort(candidate, ntohs(peer.sin_port))) owner = candidate;
    ::close(connection);
    return owner;
}

// Capture processes this test process is the parent of.
std::set<pid_t> ownCaptures() { return test::runningChildren(::getpid(), TABLOOM_BROADCAST_PATH); }

TEST(BroadcastLauncher, PressStartsTheCaptureProcessAndTheNextPressStopsIt) {
    plat::BroadcastLauncher launcher(TABLOOM_BROADCAST_PATH, pattern);
    ASSERT_EQ(launcher.press(), std::nullopt);
    const auto pid = launcher.runningPid();
    ASSERT_TRUE(pid);
    ASSERT_TRUE(becomes([&] { return procLink(*pid, "exe") == std::filesystem::canonical(TABLOOM_BROADCAST_PATH); }, 10s));
    // It keeps running while no application listens on the loopback port.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(launcher.runningPid(), pid);

    EXPECT_EQ(launcher.press(), std::nullopt);
    EXPECT_TRUE(endsWithin(launcher, 10s));
    EXPECT_NE(::kill(*pid, 0), 0);
}

TEST(BroadcastLauncher, AProcessThatEndedByItselfIsReapedAtOnceAndStartedAgainByTheNextPress) {
    // The child ends by itself once the test has read its pid: one that ended
    // at once could be reaped before the test asked for it.
    test::TempDir dir;
    const auto endNow = dir.path() / "end";
    plat::BroadcastLauncher launcher("/bin/sh", {"-c", "while [ ! -e \"$0\" ]; do sleep 0.02; done", endNow.string()});
    ASSERT_EQ(launcher.press(), std::nullopt);
    const pid_t pid = launcher.runningPid().value_or(0);
    ASSERT_NE(pid, 0);
    std::ofstream(endNow).put('\n');
    // Nobody asks the launcher: no zombie is left all the same.
    EXPECT_TRUE(becomes([&] { return test::hasEnded(pid) && !test::isZombie(pid); }, 10s)) << "a zombie";
    EXPECT_FALSE(launcher.runningPid());
    ASSERT_EQ(launcher.press(), std::nullopt);
    EXPECT_TRUE(endsWithin(launcher, 10s));
}

TEST(BroadcastLauncher, TheChildHoldsNoneOfTheParentsDescriptors) {
    std::uint16_t port = 0;
    const int listener = inheritableListener(port);
    const int connection = inheritableConnection(port);
    const int accepted = ::accept(listener, nullptr, nullptr);
    test::TempDir dir;
    const int file = ::open((dir.path() / "settings.json").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(listener, 0);
    ASSERT_GE(connection, 0);
    ASSERT_GE(accepted, 0);
    ASSERT_GE(file, 0);

    plat::BroadcastLauncher launcher("/bin/sleep", {"30"});
    ASSERT_EQ(launcher.press(), std::nullopt);
    // What each of our descriptors above the standard three refers to. The
    // child's loader may hold a library of its own open for a moment, so the
    // child is judged by what it shares with us, not by its count.
    std::set<std::string> ours;
    for (const auto& [fd, what] : descriptorsOnceRunning(::getpid(), "/proc/self/exe"))
        if (fd > 2) ours.insert(what);
    for (int fd : {listener, connection, accepted, file}) EXPECT_TRUE(ours.contains(procLink(::getpid(), "fd/" + std::to_string(fd))));
    for (const auto& [fd, what] : descriptorsOnceRunning(*launcher.runningPid(), "/bin/sleep")) {
        EXPECT_GE(fd, 0) << what;
        EXPECT_FALSE(fd > 2 && ours.contains(what)) << fd << " " << what;
    }
    for (int fd : {listener, connection, accepted, file}) ::close(fd);
}

TEST(BroadcastLauncher, TheChildStreamsToThePortItWasGivenWhateverTheBundles) {
    // The application was pointed at a bundle of its own: the child's
    // Info.plist names another port, and the application's bundle is not passed on.
    test::TempDir dir;
    std::uint16_t port = 0;
    const int listener = inheritableListener(port);
    ::setenv("TABLOOM_BUNDLE_DIR", test::writeBroadcastBundle(dir.path() / "other", test::freeLoopbackPort()).c_str(), 1);
    plat::BroadcastLauncher launcher(TABLOOM_BROADCAST_PATH, tiedPattern(port));
    ASSERT_EQ(launcher.press(), std::nullopt);
    ::unsetenv("TABLOOM_BUNDLE_DIR");
    const pid_t child = launcher.runningPid().value_or(-1);
    EXPECT_EQ(nextPeer(listener, 20s, {child}), child);
    ::close(listener);
}

TEST(BroadcastLauncher, APressWhileABroadcastStartedElsewhereStreamsStartsNoSecondCapture) {
    test::TempDir dir;
    std::uint16_t port = 0;
    const int listener = inheritableListener(port);
    const pid_t foreign = test::spawnBroadcast(dir.path(), test::writeBroadcastBundle(dir.path() / "bundle", port), pattern);
    // Ended whatever the test's outcome: it holds the test's output open.
    const std::unique_ptr<const pid_t, void (*)(const pid_t*)> ender(&foreign, [](const pid_t* pid) {
        if (::kill(*pid, SIGKILL) == 0) ::waitpid(*pid, nullptr, 0);
    });
    ASSERT_EQ(nextPeer(listener, 20s, {foreign}), foreign);

    plat::BroadcastLauncher launcher(TABLOOM_BROADCAST_PATH, tiedPattern(port));
    for (int press = 0; press < 3; ++press) {
        const auto refused = launcher.press(true);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code, plat::BroadcastLauncher::startedElsewhere);
        EXPECT_FALSE(launcher.runningPid());
    }
    EXPECT_EQ(ownCaptures(), std::set<pid_t>{foreign});

    // One of its own, while the link is busy, is what a press stops.
    ::kill(foreign, SIGTERM);
    ::waitpid(foreign, nullptr, 0);  // the ender's kill then finds nobody
    ASSERT_EQ(launcher.press(false), std::nullopt);
    const pid_t own = launcher.runningPid().value_or(-1);
    ASSERT_EQ(nextPeer(listener, 20s, {own}), own);
    ASSERT_EQ(launcher.press(true), std::nullopt);
    EXPECT_TRUE(endsWithin(launcher, 10s));
    EXPECT_TRUE(ownCaptures().empty());
    ::close(listener);
}

TEST(BroadcastLauncher, TheChildEndsWhenItsParentIsKilled) {
    int channel[2];
    ASSERT_EQ(::pipe2(channel, O_CLOEXEC), 0);
    // A parent of its own to kill: this process forked before it made any thread.
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        plat::BroadcastLauncher launcher(TABLOOM_BROADCAST_PATH, tiedPattern(test::freeLoopbackPort()));
        const pid_t child = launcher.press() ? -1 : launcher.runningPid().value_or(-1);
        [[maybe_unused]] const auto written = ::write(channel[1], &child, sizeof child);
        ::pause();
        ::_exit(0);
    }
    ::close(channel[1]);
    pid_t child = -1;
    const auto got = ::read(channel[0], &child, sizeof child);
    ::close(channel[0]);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof child));
    ASSERT_GT(child, 0);
    ASSERT_TRUE(becomes([&] { return procLink(child, "exe") == std::filesystem::canonical(TABLOOM_BROADCAST_PATH); }, 10s));

    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    EXPECT_TRUE(becomes([&] { return test::hasEnded(child); }, 10s));
    if (!test::hasEnded(child)) ::kill(child, SIGKILL);
}

TEST(BroadcastLauncher, DestroyingItEndsTheRunningCaptureProcess) {
    pid_t pid = -1;
    {
        plat::BroadcastLauncher launcher(TABLOOM_BROADCAST_PATH, pattern);
        ASSERT_EQ(launcher.press(), std::nullopt);
        pid = launcher.runningPid().value_or(-1);
    }
    EXPECT_NE(::kill(pid, 0), 0);
}

// Once the capture holds SIGTERM for its own loop: before, the signal's
// default action ends it, stopped or not.
bool takesSigtermItself(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// The program's end waits for its capture: once endChildBy returns, the
// process is gone, not about to go.
TEST(BroadcastLauncher, EndingTheChildByADeadlineReturnsOnceItHasGone) {
    plat::BroadcastLauncher launcher(TABLOOM_BROADCAST_PATH, pattern);
    EXPECT_TRUE(launcher.endChildBy(std::chrono::steady_clock::now())) << "no child: nothing to wait for";
    ASSERT_EQ(launcher.press(), std::nullopt);
    const pid_t pid = launcher.runningPid().value_or(-1);
    ASSERT_TRUE(becomes([&] { return takesSigtermItself(pid); }, 10s));
    EXPECT_TRUE(launcher.endChildBy(std::chrono::steady_clock::now() + 20s));
    EXPECT_FALSE(launcher.runningPid());
    EXPECT_NE(::kill(pid, 0), 0);
}

// A capture that cannot take its SIGTERM (stuck in a display that does not
// answer; stopped here) is killed at the deadline.
TEST(BroadcastLauncher, AChildThatDoesNotEndByTheDeadlineIsKilled) {
    plat::BroadcastLauncher launcher(TABLOOM_BROADCAST_PATH, pattern);
    ASSERT_EQ(launcher.press(), std::nullopt);
    const pid_t pid = launcher.runningPid().value_or(-1);
    ASSERT_TRUE(becomes([&] { return takesSigtermItself(pid); }, 10s));
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    EXPECT_TRUE(launcher.endChildBy(std::chrono::steady_clock::now() + 100ms));
    EXPECT_FALSE(launcher.runningPid());
    EXPECT_NE(::kill(pid, 0), 0);
}

// Each child's end as the watch hears it, with what it wrote passed on.
struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<pid_t> started;
    std::vector<plat::BroadcastLauncher::ChildEnd> ended;
    std::string output;

    plat::BroadcastLauncher::Output sink() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex);
            output += line;
        };
    }
    plat::BroadcastLauncher::Watch watch() {
        return {[this](pid_t pid) {
                    std::lock_guard lock(mutex);
                    started.push_back(pid);
                },
                [this](const plat::BroadcastLauncher::ChildEnd& end) {
                    std::lock_guard lock(mutex);
                    ended.push_back(end);
                    changed.notify_all();
                }};
    }
    std::optional<plat::BroadcastLauncher::ChildEnd> nextEnd() {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 20s, [this] { return !ended.empty(); })) return std::nullopt;
        return ended.back();
    }
};

// A capture program that cannot be started (a broken install, an upgrade
// under way) is a failed capture: the watch hears its start's error as an
// end, the press fails in its own domain, and the next press tries again.
TEST(BroadcastLauncher, AProgramThatCannotStartReachesTheWatchAsAnEndAndThePressTriesAgain) {
    const test::TempDir dir;
    const std::filesystem::path notExecutable = dir.path() / "tabloom_broadcast";
    std::filesystem::copy_file("/bin/true", notExecutable);
    std::filesystem::permissions(notExecutable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    struct Case {
        const char* name;
        std::filesystem::path program;
        int error;
        std::string words;
    };
    const Case cases[] = {
        {"not executable", notExecutable, EACCES, "录屏程序无法启动，它的程序文件不可运行，请重新安装本程序"},
        {"missing", dir.path() / "gone" / "tabloom_broadcast", ENOENT, "录屏程序无法启动，找不到它的程序文件，请重新安装本程序"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Heard heard;
        plat::BroadcastLauncher launcher(c.program, {}, heard.sink());
        launcher.setWatch(heard.watch());
        for (int press = 0; press < 2; ++press) {
            const auto error = launcher.press();
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain, plat::BroadcastLauncher::cannotStart);
            EXPECT_EQ(error->code, c.error);
            EXPECT_FALSE(launcher.runningPid());
            ASSERT_TRUE(becomes([&] {
                std::lock_guard lock(heard.mutex);
                return heard.ended.size() == static_cast<std::size_t>(press + 1);
            }, 20s));
        }
        std::lock_guard lock(heard.mutex);
        EXPECT_TRUE(heard.started.empty());
        for (const auto& end : heard.ended) {
            EXPECT_EQ(end, (plat::BroadcastLauncher::ChildEnd{.startError = c.error}));
            // What the page and the floating window say of it, also after a capture that brought frames.
            EXPECT_EQ(CaptureFailure::of(end, true), (CaptureFailure{true, c.words}));
        }
    }
    // Once the cause is gone, the next press starts it.
    std::filesystem::permissions(notExecutable, std::filesystem::perms::owner_all);
    Heard heard;
    plat::BroadcastLauncher launcher(notExecutable, {}, heard.sink());
    launcher.setWatch(heard.watch());
    EXPECT_EQ(launcher.press(), std::nullopt);
    const auto end = heard.nextEnd();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->startError, std::nullopt);
    EXPECT_EQ(end->status, 0);
    std::lock_guard lock(heard.mutex);
    EXPECT_EQ(heard.started.size(), 1u);
}

TEST(BroadcastLauncher, HowEachChildEndedReachesTheWatchWithTheLastLineThatSaysWhy) {
    struct Case {
        const char* name;
        std::string script;
        bool ask;
        plat::BroadcastLauncher::ChildEnd end;
        std::string output;
    };
    const Case cases[] = {
        {"fails at once, saying why",
         "echo starting >&2; echo 'tabloom_broadcast: first' >&2; "
         "printf 'tabloom_broadcast: X display \":9\" cannot be opened\n' >&2; exit 2",
         false,
         {.asked = false, .status = 2, .reason = "X display \":9\" cannot be opened"},
         "starting\ntabloom_broadcast: first\ntabloom_broadcast: X display \":9\" cannot be opened\n"},
        {"ends by itself with status 0", "exit 0", false, {.asked = false, .status = 0}, ""},
        {"killed by a signal nobody here sent", "kill -KILL $$", false, {.asked = false, .signal = SIGKILL}, ""},
        {"asked to end", "echo 'tabloom_broadcast: about to wait' >&2; exec sleep 30", true,
         {.asked = true, .signal = SIGTERM, .reason = "about to wait"}, "tabloom_broadcast: about to wait\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Heard heard;
        plat::BroadcastLauncher launcher("/bin/sh", {"-c", c.script}, heard.sink());
        launcher.setWatch(heard.watch());
        ASSERT_EQ(launcher.press(), std::nullopt);
        if (c.ask) {
            const pid_t running = launcher.runningPid().value_or(-1);
            ASSERT_TRUE(becomes([&] { return procLink(running, "exe") == "/usr/bin/sleep" || procLink(running, "exe") == "/bin/sleep"; }, 10s));
            ASSERT_EQ(launcher.press(), std::nullopt);
        }
        const auto end = heard.nextEnd();
        ASSERT_TRUE(end);
        // The pid as the watch heard it start: a child that fails at once may
        // be gone before anyone here could ask the launcher for it.
        std::lock_guard lock(heard.mutex);
        ASSERT_EQ(heard.started.size(), 1u);
        auto expected = c.end;
        expected.pid = heard.started.front();
        EXPECT_EQ(*end, expected) << "status " << end->status.value_or(-1) << " signal " << end->signal.value_or(-1)
                                  << " asked " << end->asked << " reason " << end->reason;
        EXPECT_EQ(heard.output, c.output);
    }
}

// In the build tree the capture program sits in its own folder of the app
// directory; an installed application starts the one installed with it.
TEST(BroadcastLauncher, TheApplicationStartsTheCaptureProgramThatCameWithIt) {
    EXPECT_EQ(plat::BroadcastLauncher::besideApplication("/opt/app/tabloom/tabloom"),
              "/opt/app/tabloom_broadcast/tabloom_broadcast");
    EXPECT_EQ(plat::BroadcastLauncher::besideApplication("/opt/app/bin/tabloom"),
              "/opt/app/libexec/tabloom/tabloom_broadcast");
}

}  // namespace
}  // namespace tabloom
