// One copy per user and settings folder: the lock decides who runs, the
// socket carries a second start's request to come to the front.
#include <gtest/gtest.h>

#include <memory>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/InstanceStart.h"
#include "support/TempDir.h"
#include "support/WaitingStarts.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using plat::HandOver;
using plat::InstanceLock;
using plat::StartStep;

// nextStartStep is checked on its own, with no files or sockets. For absent, the waited time
// decides: handOverPatience - 1ms still gives tryAgain, and handOverPatience itself gives
// unreachable.
TEST(InstanceStart, TheNextStepFollowsTheLockAndTheRunningCopysAnswer) {
    using Lock = InstanceLock::Outcome;
    using Result = HandOver::Result;
    struct Case {
        Lock lock;
        // nullopt when the lock was held or failed, because then no running copy was asked.
        std::optional<Result> handOver;
        std::chrono::milliseconds waited;
        StartStep step;
    };
    // For answered, silent, foreignPeer and failed, waited makes no difference: 10 s still hands
    // over, and 0 ms is already unreachable.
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
    // The enums print as ints, so a failing row can be told apart from the others.
    for (const Case& c : cases)
        EXPECT_EQ(plat::nextStartStep(c.lock, c.handOver, c.waited), c.step)
            << static_cast<int>(c.lock) << " " << (c.handOver ? static_cast<int>(*c.handOver) : -1) << " "
            << c.waited.count();
}

TEST(InstanceStart, TheSocketSitsInTheSettingsFolderOrStandsForItInTheRuntimeFolder) {
    // The 120-character segment makes the full socket path longer than a Unix socket address
    // holds, so these folders need the runtime folder.
    const std::filesystem::path shortDir = "/home/u/.config/tabloom";
    const std::filesystem::path longDir = "/home/u/" + std::string(120, 'x') + "/tabloom";
    const std::filesystem::path otherLongDir = "/home/u/" + std::string(120, 'y') + "/tabloom";
    EXPECT_EQ(plat::instanceSocketPath(shortDir, "/run/user/1000"), shortDir / "instance.socket");
    // A short folder keeps its socket inside itself, so an empty runtime folder changes nothing.
    EXPECT_EQ(plat::instanceSocketPath(shortDir, ""), shortDir / "instance.socket");

    const auto keyed = plat::instanceSocketPath(longDir, "/run/user/1000");
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->parent_path(), "/run/user/1000");
    EXPECT_TRUE(keyed->filename().string().starts_with("tabloom-")) << *keyed;
    // The same folder always gives the same name; another folder another one.
    EXPECT_EQ(plat::instanceSocketPath(longDir, "/run/user/1000"), keyed);
    EXPECT_NE(plat::instanceSocketPath(otherLongDir, "/run/user/1000"), keyed);

    // A long folder without a usable runtime folder has no socket path: the runtime folder is
    // empty, relative, or itself too long for an address.
    EXPECT_EQ(plat::instanceSocketPath(longDir, ""), std::nullopt);
    EXPECT_EQ(plat::instanceSocketPath(longDir, "relative/run"), std::nullopt);
    EXPECT_EQ(plat::instanceSocketPath(longDir, "/" + std::string(120, 'r')), std::nullopt);
}

TEST(InstanceStart, OneLockPerFolderUntilItsHolderLetsGo) {
    test::TempDir home;
    const auto file = home.path() / "instance.lock";
    {
        // All three locks live in this one process, yet the second lock on the same file reports
        // heldElsewhere; a lock on another file does not conflict.
        InstanceLock first(file);
        EXPECT_EQ(first.outcome(), InstanceLock::Outcome::held);
        InstanceLock second(file);
        EXPECT_EQ(second.outcome(), InstanceLock::Outcome::heldElsewhere);
        InstanceLock elsewhere(home.path() / "other.lock");
        EXPECT_EQ(elsewhere.outcome(), InstanceLock::Outcome::held);
    }
    // Leaving the block destroyed all three locks, so the file is free for a new holder.
    InstanceLock after(file);
    EXPECT_EQ(after.outcome(), InstanceLock::Outcome::held);

    // A lock file in a missing folder is not created; the lock fails, and why() names the path.
    InstanceLock missingFolder(home.path() / "absent" / "instance.lock");
    EXPECT_EQ(missingFolder.outcome(), InstanceLock::Outcome::failed);
    EXPECT_NE(missingFolder.why().find("absent"), std::string::npos) << missingFolder.why();
}

// The running copy's side, served on a thread: each connection gets
// `answer` once its request has arrived ("" closes it without one).
class RunningCopy {
public:
    // Polling 50 ms at a time lets the loop notice stop_ soon after the destructor sets it. A
    // negative fd from acceptSameUser is skipped, and the loop waits again.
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
                // Reads until at least the request's length has arrived, waiting up to 5 s for
                // each piece. A peer that closes or goes quiet leaves a short request, which gets
                // no answer.
                while (request.size() < plat::activateRequest.size()) {
                    pollfd readable{fd, POLLIN, 0};
                    if (::poll(&readable, 1, 5000) <= 0) break;
                    const ssize_t got = ::read(fd, buffer, sizeof buffer);
                    if (got <= 0) break;
                    request.append(buffer, static_cast<std::size_t>(got));
                }
                // Only an exact request is counted and answered, so extra bytes also go
                // unanswered.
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
    // stop_ must be set before the join, or the thread never leaves its loop.
    ~RunningCopy() {
        stop_ = true;
        thread_.join();
    }
    int requests() const { return requests_; }

private:
    // Held by reference: the listener must outlive this object, because the thread uses its fd
    // until the destructor joins.
    const plat::InstanceListener& listener_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

TEST(InstanceStart, ASecondStartHandsOverToTheCopyThatHoldsTheFolder) {
    test::TempDir home;
    const auto settings = home.path() / "config" / "tabloom";
    // As the first claimant, the start runs here; the folder does not exist yet, and it is 0700 by
    // the checks below.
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
        // The first claim belongs to this process, so the hand-over message must name this
        // process's pid as the running copy.
        RunningCopy running(*first.listener, std::string(plat::activatedAnswer));
        const plat::InstanceClaim second = plat::claimInstance(settings, "");
        EXPECT_EQ(second.step, StartStep::handedOver) << second.message;
        EXPECT_FALSE(second.lock);
        EXPECT_FALSE(second.listener);
        EXPECT_NE(second.message.find("pid " + std::to_string(::getpid())), std::string::npos) << second.message;
        // The request reached the running copy exactly once.
        EXPECT_EQ(running.requests(), 1);
    }
    {
        // A copy that hangs up without coming forward is not reachable: the
        // start says so at once rather than opening a second window.
        RunningCopy running(*first.listener, "");
        // The copy closes the connection without an answer, and the claim must report unreachable
        // rather than tryAgain.
        const plat::InstanceClaim second = plat::claimInstance(settings, "");
        EXPECT_EQ(second.step, StartStep::unreachable) << second.message;
        EXPECT_NE(second.message.find("cannot be reached"), std::string::npos) << second.message;
    }
}

// A copy that never takes a connection, as one that is stopped or whose main
// thread hangs: its socket listens, nobody accepts. With `full`, earlier
// starts already fill its backlog, so a connect finds no room at all.
class DeafCopy {
public:
    // Binds and listens with a backlog of 1, and never accepts. If the bind or listen fails, for
    // example because the path already exists, listening() is false.
    DeafCopy(const std::filesystem::path& path, bool full) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 1) == 0;
        if (full && bound_) waiting_ = std::make_unique<test::WaitingStarts>(path);
    }
    ~DeafCopy() { ::close(fd_); }
    bool listening() const { return bound_; }
    std::size_t waiting() const { return waiting_ ? waiting_->count() : 0; }

private:
    int fd_ = -1;
    bool bound_ = false;
    std::unique_ptr<test::WaitingStarts> waiting_;
};

TEST(InstanceStart, ACopyThatNeverTakesTheRequestIsUnreachableWithinTheLimit) {
    constexpr auto limit = 300ms;
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "backlog full" : "backlog free");
        test::TempDir home;
        const auto settings = home.path() / "tabloom";
        std::filesystem::create_directories(settings);
        std::filesystem::permissions(settings, std::filesystem::perms::owner_all);
        // The lock is held here, so the claim below finds heldElsewhere and must ask the deaf
        // socket.
        InstanceLock holder(settings / "instance.lock");
        ASSERT_EQ(holder.outcome(), InstanceLock::Outcome::held);
        DeafCopy deaf(settings / "instance.socket", full);
        ASSERT_TRUE(deaf.listening());
        if (full) {
            ASSERT_GT(deaf.waiting(), 0u);
        }

        const auto began = std::chrono::steady_clock::now();
        // askToActivate must use up the whole limit before it reports silent, with 10 ms of slack
        // for the clock. It must also end within a second after the limit, whether the connect
        // waited in the backlog or found no room.
        const HandOver asked = plat::askToActivate(settings / "instance.socket", limit);
        const auto askedIn = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(asked.result, HandOver::Result::silent) << asked.why;
        EXPECT_GE(askedIn, limit - 10ms);
        EXPECT_LT(askedIn, limit + 1s);

        const auto claimedFrom = std::chrono::steady_clock::now();
        // With the same limit, the claim ends as unreachable in about one limit, because a silent
        // copy is never waited for again.
        const plat::InstanceClaim second = plat::claimInstance(settings, "", limit);
        EXPECT_LT(std::chrono::steady_clock::now() - claimedFrom, limit + 1s);
        EXPECT_EQ(second.step, StartStep::unreachable) << second.message;
        EXPECT_NE(second.message.find("cannot be reached"), std::string::npos) << second.message;
    }
}

TEST(InstanceStart, TheSocketOfACopyThatDiedStopsNoLaterStart) {
    test::TempDir home;
    const auto settings = home.path() / "tabloom";
    std::filesystem::create_directories(settings);
    // What a crash leaves: the socket's file, with nobody listening; the
    // lock went with the process.
    const auto path = settings / "instance.socket";
    // Binding and then closing without unlinking leaves the socket file on disk, so a connect to
    // it is refused.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(std::filesystem::exists(path));

    // No lock is held, so the claim runs here and must put its own listener where the stale file
    // was; the request below then gets an answer.
    const plat::InstanceClaim next = plat::claimInstance(settings, "");
    EXPECT_EQ(next.step, StartStep::runHere) << next.message;
    ASSERT_TRUE(next.listener) << next.message;
    RunningCopy running(*next.listener, std::string(plat::activatedAnswer));
    EXPECT_EQ(plat::askToActivate(path, 5s).result, HandOver::Result::answered);
}

}  // namespace
}  // namespace tabloom
