#include "platform/files/FileLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/TempDir.h"

namespace tabloom::plat {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The helpers that wait in the kernel's queue for this process.
std::size_t lockWaiterThreads() {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "tabloom.flock") ++count;
    }
    return count;
}

// Waiters queued in the kernel for the flock on `file` ("->" lines of /proc/locks).
std::size_t kernelWaitersFor(const std::filesystem::path& file) {
    struct stat about {};
    if (::stat(file.c_str(), &about) != 0) return 0;
    const std::string inode = ":" + std::to_string(about.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    std::size_t count = 0;
    for (std::string line; std::getline(locks, line);)
        if (line.find(" -> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) ++count;
    return count;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto until = SteadyClock::now() + limit;
    while (!done()) {
        if (SteadyClock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The lock as another process holds it: an open file of its own, which
// flock() treats as another holder even inside this process.
class HeldElsewhere {
public:
    explicit HeldElsewhere(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~HeldElsewhere() { release(); }
    HeldElsewhere(const HeldElsewhere&) = delete;
    HeldElsewhere& operator=(const HeldElsewhere&) = delete;
    bool held() const { return fd_ >= 0; }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Writes that each give up on a lock another process keeps leave one
// waiter behind in the kernel's queue, not one each; it ends once the lock
// is let go, and a later wait that outlasts the holder gets the lock.
TEST(FileLock, WaitsThatGiveUpLeaveOneWaiterPerFileThatEndsWithTheHolder) {
    test::TempDir dir;
    const auto file = dir.path() / "suite.json.lock";
    HeldElsewhere other(file);
    ASSERT_TRUE(other.held());
    for (int write = 0; write < 20; ++write) {
        const FileLock lock(file, SteadyClock::now() + 2ms);
        EXPECT_FALSE(lock.held());
    }
    ASSERT_TRUE(eventually([&] { return kernelWaitersFor(file) >= 1; }));
    EXPECT_EQ(kernelWaitersFor(file), 1u);
    EXPECT_EQ(lockWaiterThreads(), 1u);

    // A wait that is still on when the holder lets go gets its turn.
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        const FileLock lock(file, SteadyClock::now() + 60s);
        got = lock.held();
    });
    EXPECT_EQ(kernelWaitersFor(file), 1u) << "a later wait joins the waiter already queued";
    other.release();
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_TRUE(eventually([&] { return lockWaiterThreads() == 0 && kernelWaitersFor(file) == 0; }))
        << "the waiter ends with the last wait";
    EXPECT_TRUE(FileLock(file, SteadyClock::now()).held()) << "no one keeps the lock";
}

// Each lock file has a waiter of its own: a holder of one never holds a wait for another.
TEST(FileLock, EachFileHasItsOwnLine) {
    test::TempDir dir;
    HeldElsewhere first(dir.path() / "a.lock");
    HeldElsewhere second(dir.path() / "b.lock");
    EXPECT_FALSE(FileLock(dir.path() / "a.lock", SteadyClock::now() + 2ms).held());
    EXPECT_FALSE(FileLock(dir.path() / "b.lock", SteadyClock::now() + 2ms).held());
    std::atomic<bool> got{false};
    std::thread waiter([&] { got = FileLock(dir.path() / "b.lock", SteadyClock::now() + 60s).held(); });
    ASSERT_TRUE(eventually([&] { return kernelWaitersFor(dir.path() / "b.lock") == 1; }));
    second.release();
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_FALSE(FileLock(dir.path() / "a.lock", SteadyClock::now()).held());
}

// Waits of several threads at once are served one after the other, each
// within its own deadline, and never two at a time.
TEST(FileLock, ThreadsWaitingAtOnceEachGetTheLockAlone) {
    test::TempDir dir;
    const auto file = dir.path() / "turns.lock";
    HeldElsewhere other(file);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> served{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            const FileLock lock(file, SteadyClock::now() + 60s);
            if (!lock.held()) return;
            const int now = ++inside;
            most = std::max(most.load(), now);
            std::this_thread::sleep_for(1ms);
            --inside;
            ++served;
        });
    }
    EXPECT_TRUE(eventually([&] { return kernelWaitersFor(file) >= 1; }));
    other.release();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(served, 8);
    EXPECT_EQ(most, 1);
}

// A writer in another process that takes the lock again at once does not
// starve a wait: the waiter sits in the kernel's queue and gets its turn.
TEST(FileLock, AWriterThatRetakesTheLockAtOnceDoesNotStarveAWait) {
    test::TempDir dir;
    const auto file = dir.path() / "busy.lock";
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        while (!stop) {
            ::flock(fd, LOCK_EX);
            std::this_thread::sleep_for(2ms);  // a write
            ::flock(fd, LOCK_UN);
        }
        ::close(fd);
    });
    int got = 0;
    for (int i = 0; i < 20; ++i) got += FileLock(file, SteadyClock::now() + 10s).held() ? 1 : 0;
    stop = true;
    busy.join();
    EXPECT_EQ(got, 20);
}

}  // namespace
}  // namespace tabloom::plat
