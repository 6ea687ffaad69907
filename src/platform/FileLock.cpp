#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tabloom::plat {

FileLock::FileLock(const std::filesystem::path& path, Deadline deadline) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    int result = 0;
    while ((result = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0) return;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
        ::close(fd_);
        fd_ = -1;
    } else if (!waitedFor(deadline)) {
        fd_ = -1;  // closed, or to be closed, by the helper
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

// flock() has no time-out, and polling would lose every turn to a writer
// that takes the lock again at once: a helper thread waits in the kernel's
// queue, and hands the lock over while this one still waits, else lets it
// go. The descriptor is the helper's from then on.
bool FileLock::waitedFor(Deadline deadline) {
    struct Wait {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        bool locked = false;
        bool abandoned = false;
    };
    auto wait = std::make_shared<Wait>();
    std::thread([wait, fd = fd_] {
        int result = 0;
        while ((result = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        std::lock_guard lock(wait->mutex);
        if (wait->abandoned) {
            ::close(fd);
            return;
        }
        wait->done = true;
        wait->locked = result == 0;
        wait->changed.notify_all();
    }).detach();
    std::unique_lock lock(wait->mutex);
    if (wait->changed.wait_until(lock, deadline, [&] { return wait->done; })) {
        if (!wait->locked) ::close(fd_);
        return wait->locked;
    }
    // Closed by the helper once it has the lock or has failed.
    wait->abandoned = true;
    return false;
}

}  // namespace tabloom::plat
