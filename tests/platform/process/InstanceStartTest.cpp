// One copy per user and settings folder: the lock decides who runs, the
// socket carries a second start's request to come to the front.
#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/InstanceStart.h"
#include "support/ForkedListener.h"
#include "support/Processes.h"
#include "support/TempDir.h"
#include "support/WaitingStarts.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using plat::HandOver;
using plat::InstanceLock;
using plat::StartStep;

TEST(InstanceStart, TheNextStepFollowsTheLockAndTheRunningCopysAnswer) {
    using Lock = InstanceLock::Outcome;
    using Result = HandOver::Result;
    struct Case {
        Lock lock;
        std::optional<Result> handOver;
        std::chrono::milliseconds waited;
        StartStep step;
    };
    const Case cases[] = {
        {Lock::held, std::nullopt, 0ms, StartStep::runHere},
        {Lock::failed, std::nullopt, 0ms, StartStep::cannotLock},
        {Lock::heldElsewhere, Result::answered, 0ms, StartStep::handedOver},
        {Lock::heldElsewhere, Result::answered, 10s, StartStep::handedOver},
        // The holder is starting (no socket yet) or ending: look again, for a while.
        {Lock::heldElsewhere, Result::absent, 0ms, StartStep::tryAgain},
        {Lock::heldElsewhere, Result::absent, plat::handOverPatience - 1ms, StartStep::tryAgain},
        {Lock::heldElsewhere, Result::absent, plat::handOverPatience, StartStep::unreachable},
        // A copy that answers wrongly, late or as another user is never waited for again.
        {Lock::heldElsewhere, Result::silent, 0ms, StartStep::unreachable},
        {Lock::heldElsewhere, Result::foreignPeer, 0ms, StartStep::unreachable},
        {Lock::heldElsewhere, Result::failed, 0ms, StartStep::unreachable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::nextStartStep(c.lock, c.handOver, c.waited), c.step)
            << static_cast<int>(c.lock) << " " << (c.handOver ? static_cast<int>(*c.handOver) : -1) << " "
            << c.waited.count();
}

// A copy, its pid and the advice to end it only for this program; for
// anything else what was found, and that nothing was ended.
TEST(InstanceStart, ACopyIsNamedOnlyWhenWhatAnsweredIsThisProgram) {
    using Result = HandOver::Result;
    const plat::PeerProgram ours{"/opt/tabloom/bin/tabloom", true};
    const plat::PeerProgram other{"/usr/bin/python3.11", false};
    const struct {
        const char* name;
        StartStep step;
        HandOver handOver;
        bool copyNamed;
        const char* said;
    } cases[] = {
        {"this program, answered", StartStep::handedOver, {Result::answered, 42, ours, ""}, true,
         "tabloom already runs with the settings in /s (pid 42): its window was brought to the front."},
        {"another build that answered as this program", StartStep::handedOver, {Result::answered, 42, other, ""}, true,
         "(pid 42): its window was brought to the front."},
        {"this program, stopped", StartStep::unreachable, {Result::silent, 42, ours, "it is stopped"}, true,
         "tabloom already runs with the settings in /s (pid 42), but it cannot be reached: it is stopped.\n"
         "Close that copy (or end its process), then start tabloom again."},
        {"another program, garbage", StartStep::unreachable, {Result::failed, 42, other, "it answered, but not"}, false,
         "what listens at /s/instance.socket is another program, /usr/bin/python3.11: it answered, but not.\n"
         "Nothing was ended."},
        {"another program, silent", StartStep::unreachable, {Result::silent, 42, other, "no answer"}, false,
         "another program, /usr/bin/python3.11: no answer"},
        {"another user's", StartStep::unreachable, {Result::foreignPeer, 42, std::nullopt, "it belongs to uid 7"}, false,
         "what listens at /s/instance.socket is not yours: it belongs to uid 7.\nNothing was ended."},
        {"a program the kernel does not name", StartStep::unreachable, {Result::silent, 42, std::nullopt, "no answer"},
         false, "is a program that cannot be told: no answer.\nNothing was ended."},
        {"nothing took the connection", StartStep::unreachable, {Result::silent, 0, std::nullopt, "it takes none"},
         false,
         "it cannot be reached at /s/instance.socket: it takes none.\nNothing was ended. If a copy of tabloom "
         "runs, close it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string words = plat::messageBesideHolder(c.step, c.handOver, "/s", "/s/instance.socket");
        EXPECT_NE(words.find(c.said), std::string::npos) << words;
        EXPECT_EQ(words.find("tabloom already runs") != std::string::npos, c.copyNamed) << words;
        EXPECT_EQ(words.find("pid 42") != std::string::npos, c.copyNamed) << words;
        if (!c.copyNamed) {
            EXPECT_EQ(words.find("Close that copy"), std::string::npos) << words;
        }
    }
}

TEST(InstanceStart, APeersProgramIsOursOnlyWhenItRunsTheSameExecutable) {
    const auto self = plat::peerProgram(::getpid());
    ASSERT_TRUE(self);
    EXPECT_TRUE(self->ours);
    EXPECT_EQ(self->path, std::filesystem::read_symlink("/proc/self/exe").string());

    // A child that runs another program; one forked without exec runs ours.
    const pid_t other = ::fork();
    if (other == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(other, 0);
    std::optional<plat::PeerProgram> sleeping;
    for (int look = 0; look < 1000 && (!sleeping || sleeping->ours); ++look) {
        sleeping = plat::peerProgram(other);
        if (!sleeping || sleeping->ours) std::this_thread::sleep_for(1ms);  // until the exec is done
    }
    test::stopChild(other, 0ms);
    ASSERT_TRUE(sleeping);
    EXPECT_FALSE(sleeping->ours);
    EXPECT_NE(sleeping->path.find("sleep"), std::string::npos) << sleeping->path;

    EXPECT_EQ(plat::peerProgram(0), std::nullopt);
    EXPECT_EQ(plat::peerProgram(other), std::nullopt);  // reaped: gone
}

// The socket is made with its mode: nothing is changed by its name after
// bind, so a link put at the name meanwhile never passes the mode on.
TEST(InstanceStart, TheSocketsModeNeverReachesWhatALinkAtItsNamePointsTo) {
    test::TempDir home;
    const auto folder = home.path() / "tabloom";
    std::filesystem::create_directories(folder);
    const auto target = home.path() / "elsewhere";
    { std::ofstream(target) << "x"; }
    std::filesystem::permissions(target, std::filesystem::perms(0644));
    const auto socket = folder / "instance.socket";
    // Swaps the name for a link to `target` as fast as it can, so that some
    // swaps land between the listener's bind and any change it makes by name.
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const auto link = folder / "link";
        while (!stop) {
            ::symlink(target.c_str(), link.c_str());
            ::rename(link.c_str(), socket.c_str());
        }
    });
    const mode_t mask = ::umask(0);
    int listened = 0;
    int madeWithItsMode = 0;
    for (int round = 0; round < 3000 && std::filesystem::status(target).permissions() == std::filesystem::perms(0644);
         ++round) {
        plat::InstanceListener listener(socket);
        if (listener.fd() < 0) continue;
        ++listened;
        struct stat info {};
        if (::lstat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && (info.st_mode & 0777) == 0600)
            ++madeWithItsMode;
    }
    ::umask(mask);
    stop = true;
    swapper.join();
    std::printf("listened %d times, %d sockets seen with mode 0600\n", listened, madeWithItsMode);
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0644));
    EXPECT_GT(listened, 0);

    // Unraced, under a mask that leaves the socket open to all.
    const mode_t open = ::umask(0);
    plat::InstanceListener alone(socket);
    ::umask(open);
    ASSERT_GE(alone.fd(), 0) << alone.why();
    struct stat info {};
    ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(InstanceStart, TheSocketSitsInTheSettingsFolderOrStandsForItInTheRuntimeFolder) {
    const std::filesystem::path shortDir = "/home/u/.config/tabloom";
    const std::filesystem::path longDir = "/home/u/" + std::string(120, 'x') + "/tabloom";
    const std::filesystem::path otherLongDir = "/home/u/" + std::string(120, 'y') + "/tabloom";
    EXPECT_EQ(plat::instanceSocketPath(shortDir, "/run/user/1000"), shortDir / "instance.socket");
    EXPECT_EQ(plat::instanceSocketPath(shortDir, ""), shortDir / "instance.socket");

    const auto keyed = plat::instanceSocketPath(longDir, "/run/user/1000");
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->parent_path(), "/run/user/1000");
    EXPECT_TRUE(keyed->filename().string().starts_with("tabloom-")) << *keyed;
    // The same folder always gives the same name; another folder another one.
    EXPECT_EQ(plat::instanceSocketPath(longDir, "/run/user/1000"), keyed);
    EXPECT_NE(plat::instanceSocketPath(otherLongDir, "/run/user/1000"), keyed);

    EXPECT_EQ(plat::instanceSocketPath(longDir, ""), std::nullopt);
    EXPECT_EQ(plat::instanceSocketPath(longDir, "relative/run"), std::nullopt);
    EXPECT_EQ(plat::instanceSocketPath(longDir, "/" + std::string(120, 'r')), std::nullopt);
}

TEST(InstanceStart, OneLockPerFolderUntilItsHolderLetsGo) {
    test::TempDir home;
    const auto file = home.path() / "instance.lock";
    {
        InstanceLock first(file);
        EXPECT_EQ(first.outcome(), InstanceLock::Outcome::held);
        InstanceLock second(file);
        EXPECT_EQ(second.outcome(), InstanceLock::Outcome::heldElsewhere);
        InstanceLock elsewhere(home.path() / "other.lock");
        EXPECT_EQ(elsewhere.outcome(), InstanceLock::Outcome::held);
    }
    InstanceLock after(file);
    EXPECT_EQ(after.outcome(), InstanceLock::Outcome::held);

    InstanceLock missingFolder(home.path() / "absent" / "instance.lock");
    EXPECT_EQ(missingFolder.outcome(), InstanceLock::Outcome::failed);
    EXPECT_NE(missingFolder.why().find("absent"), std::string::npos) << missingFolder.why();
}

// The running copy's side, served on a thread: each connection gets
// `answer` once its request has arrived ("" closes it without one).
class RunningCopy {
public:
    RunningCopy(const plat::InstanceListener& listener, std::string answer) : listener_(listener) {
        thread_ = std::thread([this, answer = std::move(answer)] {
            while (!stop_) {
                pollfd wait{listener_.fd(), POLLIN, 0};
                if (::poll(&wait, 1, 50) <= 0) continue;
                std::string why;
                const int fd = listener_.acceptSameUser(why);
                if (fd < 0) continue;
                std::string request;
                char buffer[64];
                while (request.size() < plat::activateRequest.size()) {
                    pollfd readable{fd, POLLIN, 0};
                    if (::poll(&readable, 1, 5000) <= 0) break;
                    const ssize_t got = ::read(fd, buffer, sizeof buffer);
                    if (got <= 0) break;
                    request.append(buffer, static_cast<std::size_t>(got));
                }
                if (request == plat::activateRequest) {
                    ++requests_;
                    if (!answer.empty()) {
                        [[maybe_unused]] const ssize_t sent = ::write(fd, answer.data(), answer.size());
                    }
                }
                ::close(fd);
            }
        });
    }
    ~RunningCopy() {
        stop_ = true;
        thread_.join();
    }
    int requests() const { return requests_; }

private:
    const plat::InstanceListener& listener_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

TEST(InstanceStart, ASecondStartHandsOverToTheCopyThatHoldsTheFolder) {
    test::TempDir home;
    const auto settings = home.path() / "config" / "tabloom";
    const plat::InstanceClaim first = plat::claimInstance(settings, "");
    ASSERT_EQ(first.step, StartStep::runHere) << first.message;
    ASSERT_TRUE(first.listener) << first.message;
    EXPECT_EQ(first.listener->path(), settings / "instance.socket");
    // Only this user may even connect.
    struct stat info {};
    ASSERT_EQ(::stat(first.listener->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(settings.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    {
        RunningCopy running(*first.listener, std::string(plat::activatedAnswer));
        const plat::InstanceClaim second = plat::claimInstance(settings, "");
        EXPECT_EQ(second.step, StartStep::handedOver) << second.message;
        EXPECT_FALSE(second.lock);
        EXPECT_FALSE(second.listener);
        EXPECT_NE(second.message.find("pid " + std::to_string(::getpid())), std::string::npos) << second.message;
        EXPECT_EQ(running.requests(), 1);
    }
    {
        // A copy that hangs up without coming forward is not reachable: the
        // start says so at once rather than opening a second window.
        RunningCopy running(*first.listener, "");
        const plat::InstanceClaim second = plat::claimInstance(settings, "");
        EXPECT_EQ(second.step, StartStep::unreachable) << second.message;
        EXPECT_NE(second.message.find("cannot be reached"), std::string::npos) << second.message;
    }
}

// The copy that holds the folder, as a process of its own, since a start
// judges the copy by looks at it: it listens at `path` (with a backlog of
// one), then its main thread sleeps for good (hung), or runs for `runFor`
// (still starting) and then answers every request, or runs for good.
class CopyProcess {
public:
    enum class Then { sleep, runThenAnswer, runForever };

    CopyProcess(const std::filesystem::path& path, Then then, std::chrono::milliseconds runFor = 0ms)
        : listener_(path, 1, [then, runFor](int fd) {
              timespec began{};
              ::clock_gettime(CLOCK_MONOTONIC, &began);
              if (then == Then::sleep)
                  for (;;) ::pause();
              for (timespec now = began; then == Then::runForever || (now.tv_sec - began.tv_sec) * 1000 +
                                                                          (now.tv_nsec - began.tv_nsec) / 1000000 <
                                                                      runFor.count();)
                  ::clock_gettime(CLOCK_MONOTONIC, &now);
              for (;;) {
                  const int connection = ::accept(fd, nullptr, nullptr);
                  char request[16];
                  if (connection >= 0 && ::read(connection, request, sizeof request) > 0) {
                      [[maybe_unused]] const ssize_t sent =
                          ::write(connection, plat::activatedAnswer.data(), plat::activatedAnswer.size());
                  }
                  ::close(connection);
              }
          }) {}

    bool listening() const { return listener_.listening(); }
    bool stop() const { return ::kill(listener_.pid(), SIGSTOP) == 0; }

private:
    test::ForkedListener listener_;
};

// A private folder made in `home`.
std::filesystem::path privateFolder(const test::TempDir& home) {
    const auto folder = home.path() / "tabloom";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    return folder;
}

// The settings folder of a copy, as claimInstance leaves it, held by the test.
struct HeldFolder {
    test::TempDir home;
    std::filesystem::path settings = privateFolder(home);
    InstanceLock holder{settings / "instance.lock"};
    std::filesystem::path socket() const { return settings / "instance.socket"; }
};

TEST(InstanceStart, ACopyThatNeverTakesTheRequestIsUnreachableWithinTheLimit) {
    constexpr plat::HandOverWait::Bounds bounds{.stillBound = 300ms, .busyBound = 20s};
    const struct {
        const char* name;
        bool stopped;
        bool full;  // earlier starts fill its backlog, so a connect finds no room at all
        const char* why;
    } cases[] = {
        {"hung, backlog free", false, false, "did not move"},
        {"hung, backlog full", false, true, "takes no connection"},
        {"stopped, backlog free", true, false, "stopped"},
        {"stopped, backlog full", true, true, "takes no connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldFolder folder;
        ASSERT_EQ(folder.holder.outcome(), InstanceLock::Outcome::held);
        CopyProcess copy(folder.socket(), CopyProcess::Then::sleep);
        ASSERT_TRUE(copy.listening());
        if (c.stopped) {
            ASSERT_TRUE(copy.stop());
        }
        std::unique_ptr<test::WaitingStarts> earlier;
        if (c.full) {
            earlier = std::make_unique<test::WaitingStarts>(folder.socket());
            ASSERT_GT(earlier->count(), 0u);
        }

        const auto began = std::chrono::steady_clock::now();
        const HandOver asked = plat::askToActivate(folder.socket(), bounds);
        const auto askedIn = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(asked.result, HandOver::Result::silent) << asked.why;
        EXPECT_NE(asked.why.find(c.why), std::string::npos) << asked.why;
        EXPECT_GE(askedIn, bounds.stillBound - 10ms);
        EXPECT_LT(askedIn, bounds.busyBound);

        const plat::InstanceClaim second = plat::claimInstance(folder.settings, "", bounds);
        EXPECT_EQ(second.step, StartStep::unreachable) << second.message;
        EXPECT_NE(second.message.find("cannot be reached"), std::string::npos) << second.message;
        EXPECT_NE(second.message.find(": " + std::string(asked.why)), std::string::npos) << second.message;
    }
}

// A copy still starting answers once its window is up, however long past
// the still bound that takes while it runs; one that runs for good without
// answering is given the busy bound.
TEST(InstanceStart, ACopyThatIsStillStartingIsWaitedForWhileItRuns) {
    constexpr plat::HandOverWait::Bounds bounds{.stillBound = 300ms, .busyBound = 4s};
    {
        HeldFolder folder;
        CopyProcess copy(folder.socket(), CopyProcess::Then::runThenAnswer, 4 * bounds.stillBound);
        ASSERT_TRUE(copy.listening());
        const plat::InstanceClaim second = plat::claimInstance(folder.settings, "", bounds);
        EXPECT_EQ(second.step, StartStep::handedOver) << second.message;
    }
    {
        HeldFolder folder;
        CopyProcess copy(folder.socket(), CopyProcess::Then::runForever);
        ASSERT_TRUE(copy.listening());
        const HandOver asked = plat::askToActivate(folder.socket(), bounds);
        EXPECT_EQ(asked.result, HandOver::Result::silent) << asked.why;
        EXPECT_NE(asked.why.find("no answer within 4 s, though it kept running"), std::string::npos) << asked.why;
    }
}

TEST(InstanceStart, TheSocketOfACopyThatDiedStopsNoLaterStart) {
    test::TempDir home;
    const auto settings = home.path() / "tabloom";
    std::filesystem::create_directories(settings);
    // What a crash leaves: the socket's file, with nobody listening; the
    // lock went with the process.
    const auto path = settings / "instance.socket";
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(std::filesystem::exists(path));

    const plat::InstanceClaim next = plat::claimInstance(settings, "");
    EXPECT_EQ(next.step, StartStep::runHere) << next.message;
    ASSERT_TRUE(next.listener) << next.message;
    RunningCopy running(*next.listener, std::string(plat::activatedAnswer));
    EXPECT_EQ(plat::askToActivate(path, plat::answerBounds).result, HandOver::Result::answered);
}

}  // namespace
}  // namespace tabloom
