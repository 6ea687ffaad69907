/*
 * Checks how the blocked-call helpers decide whether a thread is waiting on a given descriptor.
 * They parse the kernel's text line for a thread's current system call, judge a call alongside its
 * fellow threads' calls with blockedOn, and ask threadBlockedOn about real threads of this
 * process. A thread counts as blocked on the descriptor when its own call reads, writes or polls
 * it, or when it waits on a futex while another thread polls it.
 */
#include "platform/process/BlockedOn.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/process/ThreadActivity.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using plat::BlockedCall;

TEST(BlockedOn, TheKernelsLineOfABlockedCallIsRead) {
    // An accepted line is a call number followed by eight hex values; args holds them in order,
    // first argument first.
    const auto poll = plat::BlockedCallText::parse("7 0x55d1 0x5 0x3e8 0x0 0x0 0x0 0x7ffd51b0dff0 0x7fb77b91a26f\n");
    ASSERT_TRUE(poll.has_value());
    EXPECT_EQ(poll->number, 7);
    EXPECT_EQ(poll->args[0], 0x55d1u);
    EXPECT_EQ(poll->args[2], 0x3e8u);
    // Text with no leading call number, a negative number, an empty line, and a line with too few
    // values all give no call.
    for (const char* notInACall : {"running\n", "-1 0x7ffd 0x7fb7\n", "", "7 0x1 0x2\n"}) {
        SCOPED_TRACE(notInACall);
        EXPECT_FALSE(plat::BlockedCallText::parse(notInACall).has_value());
    }
}

// Sets only the first two arguments; the remaining ones are value-initialized.
BlockedCall call(long number, std::uint64_t first, std::uint64_t second = 0) { return {number, {first, second}}; }

// libxcb lets one thread read the connection; a thread that wants a reply
// meanwhile waits on a condition: waiting on the display too.
TEST(BlockedOn, AThreadWaitsOnADescriptorInItsCallsOrBesideTheThreadThatPollsIt) {
    // x is the descriptor every case asks about; polled tells blockedOn which descriptors a poll
    // call watches, here 5 and the call's first argument.
    constexpr int x = 9;
    // The poll calls here hold their descriptors in their first argument.
    const auto polled = [](const BlockedCall& c) { return std::vector<int>{5, static_cast<int>(c.args[0])}; };
    // For read, recvmsg and writev the descriptor is the first argument, while ppoll and
    // restart_syscall go through polled. A futex counts only when another thread's poll includes
    // x; nanosleep never counts.
    const struct {
        const char* name;
        BlockedCall thread;
        std::vector<BlockedCall> others;
        bool blocked;
    } cases[] = {
        {"reads it", call(SYS_read, x), {}, true},
        {"reads another", call(SYS_read, 4), {}, false},
        {"receives from it", call(SYS_recvmsg, x), {}, true},
        {"writes to it", call(SYS_writev, x), {}, true},
        {"polls it among others", call(SYS_ppoll, x, 2), {}, true},
        {"polls others", call(SYS_ppoll, 6, 2), {}, false},
        {"polls it again after a signal", call(SYS_restart_syscall, x, 1), {}, true},
        {"on a condition while another thread polls it", call(SYS_futex, 0x7ffd), {call(SYS_ppoll, 3), call(SYS_ppoll, x)}, true},
        {"on a condition, nobody polls it", call(SYS_futex, 0x7ffd), {call(SYS_ppoll, 3)}, false},
        {"asleep while another thread polls it", call(SYS_nanosleep, 0), {call(SYS_ppoll, x)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plat::blockedOn(c.thread, c.others, x, polled), c.blocked);
    }
    // A descriptor of -1 is never reported as blocked, even when the call names -1.
    EXPECT_FALSE(plat::blockedOn(call(SYS_read, -1), {}, -1, polled)) << "no descriptor";
}

// Real threads of this process, blocked as a main thread waiting on the X
// server is: in a poll of the connection, or on a condition beside the
// thread that polls it; one that runs is found nowhere.
TEST(BlockedOn, ThreadsOfThisProcessAreFoundWaitingOnTheirDescriptor) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int other[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, other), 0);
    // Starts a thread that polls fd with no timeout and returns it with its kernel thread id; the
    // second pollfd has a negative descriptor, which poll ignores.
    const auto pollIn = [](int fd) {
        std::promise<pid_t> started;
        auto tid = started.get_future();
        std::thread thread([fd, &started] {
            started.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
            pollfd wanted[2] = {{fd, POLLIN, 0}, {-1, 0, 0}};
            ::poll(wanted, 2, -1);
        });
        return std::pair{std::move(thread), tid.get()};
    };
    // Until the kernel shows the thread in its call.
    const auto blocked = [](pid_t tid) {
        // Checks up to 3000 times, 1 ms apart, until the thread is neither runnable nor shown as
        // running; it returns either way.
        for (int look = 0; look < 3000; ++look) {
            const auto activity = plat::activityOf(tid);
            if (activity && !activity->runnable && activity->place != "running") return;
            std::this_thread::sleep_for(1ms);
        }
    };
    auto [reader, readerTid] = pollIn(pair[0]);
    blocked(readerTid);
    // The reader is in a poll that includes pair[0] but not other[0].
    EXPECT_EQ(plat::threadBlockedOn(readerTid, pair[0]), true);
    EXPECT_EQ(plat::threadBlockedOn(readerTid, other[0]), false);

    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::promise<pid_t> started;
    auto waiterTid = started.get_future();
    // This thread only waits on a condition variable, so it counts as blocked on pair[0] only
    // because the reader polls it.
    std::thread waiter([&] {
        started.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return done; });
    });
    const pid_t waiting = waiterTid.get();
    blocked(waiting);
    EXPECT_EQ(plat::threadBlockedOn(waiting, pair[0]), true) << "beside the thread that polls it";
    EXPECT_EQ(plat::threadBlockedOn(waiting, other[0]), false);

    std::atomic<bool> stop{false};
    std::promise<pid_t> spinning;
    auto spinnerTid = spinning.get_future();
    // A busy loop is in no call, so threadBlockedOn has nothing to read and returns nullopt.
    std::thread spinner([&] {
        spinning.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
        while (!stop.load()) {
        }
    });
    EXPECT_EQ(plat::threadBlockedOn(spinnerTid.get(), pair[0]), std::nullopt) << "it runs: nowhere to tell";
    stop = true;
    spinner.join();

    // Writing one byte wakes the reader's poll; setting done under the lock then releases the
    // waiter before the descriptors are closed.
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    reader.join();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    wake.notify_all();
    waiter.join();
    for (int fd : {pair[0], pair[1], other[0], other[1]}) ::close(fd);
}

}  // namespace
}  // namespace tabloom
