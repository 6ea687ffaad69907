#include "platform/files/FileLock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tabloom::plat {
namespace {

// flock() has no time-out, and polling would lose every turn to a writer
// that takes the lock again at once: a helper thread waits in the kernel's
// queue and hands the lock to the first wait still on, else lets it go. One
// helper per lock file serves every wait of the process, so waits that give
// up while another process keeps the lock leave one thread behind, not one
// each; it ends once no wait is left.
struct Wait {
    bool done = false;
    int fd = -1;  // holds the lock once handed over
    int error = 0;
};

struct Line {
    std::deque<Wait*> waits;
    // Descriptors of the file that joining waits brought, for the helper's
    // next turns: one open file per holder, as flock() counts holders.
    std::vector<int> spare;
};

using FileKey = std::pair<dev_t, ino_t>;

struct Lines {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<FileKey, Line> byFile;
};

// Never destroyed: a helper may still wait while the process exits.
Lines& lines() {
    static Lines* all = new Lines;
    return *all;
}

void closeAll(std::vector<int>& fds) {
    for (int fd : fds) ::close(fd);
    fds.clear();
}

void serveLine(FileKey key, int fd) {
    pthread_setname_np(pthread_self(), "tabloom.flock");
    Lines& all = lines();
    for (;;) {
        int result = 0;
        while ((result = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        const int error = result == 0 ? 0 : errno;
        std::lock_guard guard(all.mutex);
        Line& line = all.byFile.at(key);
        if (error == 0 && !line.waits.empty()) {
            Wait* first = line.waits.front();
            line.waits.pop_front();
            first->done = true;
            first->fd = fd;
        } else {
            ::close(fd);  // failed, or no wait is left: the lock goes
        }
        const int failure = error != 0 ? error : line.spare.empty() ? ENOLCK : 0;
        if (failure != 0) {
            for (Wait* wait : line.waits) {
                wait->done = true;
                wait->error = failure;
            }
            line.waits.clear();
        }
        all.changed.notify_all();
        if (line.waits.empty()) {
            closeAll(line.spare);
            all.byFile.erase(key);
            return;
        }
        fd = line.spare.back();
        line.spare.pop_back();
    }
}

// Joins the file's line with `fd` (which it takes over); the descriptor
// that holds the lock once it is this wait's turn by `deadline`, else -1.
int waitInLine(int fd, FileLock::Deadline deadline, int& error) {
    struct stat about {};
    if (::fstat(fd, &about) != 0) {
        error = errno;
        ::close(fd);
        return -1;
    }
    const FileKey key{about.st_dev, about.st_ino};
    Lines& all = lines();
    Wait wait;
    std::unique_lock guard(all.mutex);
    auto [entry, fresh] = all.byFile.try_emplace(key);
    entry->second.waits.push_back(&wait);
    if (!fresh) {
        entry->second.spare.push_back(fd);
    } else {
        try {
            std::thread(serveLine, key, fd).detach();
        } catch (const std::system_error&) {
            all.byFile.erase(entry);
            ::close(fd);
            error = EAGAIN;
            return -1;
        }
    }
    if (all.changed.wait_until(guard, deadline, [&] { return wait.done; })) {
        error = wait.error;
        return wait.fd;
    }
    // The helper stays in the queue for the others, or until it has the lock and lets it go.
    Line& line = all.byFile.at(key);
    line.waits.erase(std::find(line.waits.begin(), line.waits.end(), &wait));
    if (!line.spare.empty()) {
        ::close(line.spare.back());
        line.spare.pop_back();
    }
    error = EWOULDBLOCK;
    return -1;
}

}  // namespace

FileLock::FileLock(const std::filesystem::path& path, Deadline deadline)
    : FileLock(AT_FDCWD, path.string(), deadline) {}

FileLock::FileLock(int folder, const std::string& name, Deadline deadline) {
    take(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600), deadline);
}

void FileLock::take(int fd, Deadline deadline) {
    fd_ = fd;
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    int result = 0;
    while ((result = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0) return;
    error_ = errno;
    if (error_ == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
        fd_ = waitInLine(fd_, deadline, error_);
        return;
    }
    ::close(fd_);
    fd_ = -1;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace tabloom::plat
