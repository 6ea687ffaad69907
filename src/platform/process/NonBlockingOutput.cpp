#include "platform/process/NonBlockingOutput.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace tabloom::plat {
namespace {

// O_NONBLOCK on the stream's own description would reach the shell and every
// other process that shares it: the terminal or pipe is opened anew instead.
int reopenWithoutBlocking(int fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

NonBlockingOutput::NonBlockingOutput(int fd) : fd_(fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return;
    // A file or disk has no reader to wait for; reopened, it would lose its offset.
    if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) {
        way_ = Way::direct;
    } else if (S_ISSOCK(info.st_mode)) {
        way_ = Way::socket;
    } else if ((own_ = reopenWithoutBlocking(fd)) >= 0) {
        way_ = Way::reopened;
    }
}

NonBlockingOutput::~NonBlockingOutput() {
    if (own_ >= 0) ::close(own_);
}

bool NonBlockingOutput::write(std::string_view text) noexcept {
    ssize_t written = -1;
    do written = attempt(text);
    while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(text.size())) return true;
    dropped_.fetch_add(1);
    return false;
}

ssize_t NonBlockingOutput::attempt(std::string_view text) const noexcept {
    ssize_t written = -1;
    switch (way_) {
        case Way::direct: written = ::write(fd_, text.data(), text.size()); break;
        case Way::socket: written = ::send(fd_, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL); break;
        case Way::reopened: written = ::write(own_, text.data(), text.size()); break;
        case Way::polled: {
            // Without a description of its own (no /proc): only a write the
            // pipe takes whole at once, and only once it has room.
            pollfd room{fd_, POLLOUT, 0};
            if (text.size() <= PIPE_BUF && ::poll(&room, 1, 0) == 1 && (room.revents & POLLOUT))
                written = ::write(fd_, text.data(), text.size());
            else
                errno = EAGAIN;  // not an earlier call's EINTR, which would be tried again for ever
            break;
        }
    }
    return written;
}

}  // namespace tabloom::plat
