/*
 * Sends datagrams over a non-blocking Unix datagram socket to a logger path, connecting lazily and
 * counting each datagram it does not deliver. When there is no descriptor, send connects first. It
 * tries the send once, and on an error other than a busy or full socket it reconnects and tries
 * again. Each connect moves nextConnectAt_ on, so for reconnectEvery seconds after an attempt no
 * new link is made and sends without one are dropped at once.
 */
#include "platform/SystemLogSocket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tabloom::plat {

SystemLogSocket::SystemLogSocket(std::string path) : path_(std::move(path)) {}

SystemLogSocket::~SystemLogSocket() { disconnect(); }

bool SystemLogSocket::send(std::string_view datagram, double now) {
    if (fd_ < 0 && !connect(now)) {
        ++dropped_;
        return false;
    }
    int error = 0;
    if (sendOnce(datagram, error)) return true;
    // The logger went away or was restarted: a fresh connection may reach the new one.
    const bool busy = error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == EMSGSIZE;
    if (!busy) {
        disconnect();
        // A retry soon after the last attempt is refused by connect's pacing, and the datagram is
        // counted.
        if (connect(now) && sendOnce(datagram, error)) return true;
    }
    ++dropped_;
    return false;
}

bool SystemLogSocket::connect(double now) {
    // The next time is set before the attempt, so a success also paces: an attempt at 5.0 allows
    // none before 6.0.
    if (now < nextConnectAt_) return false;
    nextConnectAt_ = now + reconnectEvery;
    ++connectAttempts_;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.empty() || path_.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return false;
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        disconnect();
        return false;
    }
    return true;
}

bool SystemLogSocket::sendOnce(std::string_view datagram, int& error) {
    for (;;) {
        // A send cut short by a signal is tried again. Any other error ends the loop with errno
        // kept for the caller.
        if (::send(fd_, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return true;
        if (errno != EINTR) break;
    }
    error = errno;
    return false;
}

void SystemLogSocket::disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace tabloom::plat
