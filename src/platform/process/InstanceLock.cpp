/*
 * Takes an exclusive flock on a lock file, creating it 0600 when missing, and keeps the descriptor
 * open only while the lock is held. Any other outcome closes the file at once. The path-only
 * constructor passes AT_FDCWD, which opens the whole path; with a folder descriptor only the file
 * name is opened, relative to that folder.
 */
#include "platform/process/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tabloom::plat {

InstanceLock::InstanceLock(const std::filesystem::path& file) : InstanceLock(AT_FDCWD, file) {}

InstanceLock::InstanceLock(int folder, const std::filesystem::path& file) {
    // Close-on-exec: a capture child must not keep the folder locked.
    const std::string name = folder == AT_FDCWD ? file.string() : file.filename().string();
    // O_NOFOLLOW makes a symbolic link put at the name fail the open instead of locking the link's
    // target.
    fd_ = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        why_ = "cannot open " + file.string() + ": " + std::strerror(errno);
        return;
    }
    int result = 0;
    // A signal that interrupts flock only retries it; LOCK_NB keeps each try from waiting.
    while ((result = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0) {
        outcome_ = Outcome::held;
    } else if (errno == EWOULDBLOCK) {
        outcome_ = Outcome::heldElsewhere;
    } else {
        why_ = "cannot lock " + file.string() + ": " + std::strerror(errno);
    }
    if (outcome_ != Outcome::held) {
        ::close(fd_);
        fd_ = -1;
    }
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace tabloom::plat
