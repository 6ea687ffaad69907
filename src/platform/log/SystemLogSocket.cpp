/*
 * Carries messages to the system logger over a non-blocking Unix socket: send() connects on
 * demand, trying a datagram socket and then a stream, and passes each message to sendDatagram() or
 * to sendFramed(), which ends it with a NUL and keeps any unsent tail in unsent_ so it goes out
 * before the next message.
 */
#include "platform/log/SystemLogSocket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tabloom::plat {
namespace {

// Errors of a full socket buffer: the logger is there but takes nothing now, so the message counts
// as busy and the connection stays open.
bool full(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS; }

int connected(const sockaddr_un& address, int type) {
    int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

}  // namespace

SystemLogSocket::SystemLogSocket(std::string path) : path_(std::move(path)) {}

SystemLogSocket::~SystemLogSocket() { disconnect(); }

SystemLogSocket::Outcome SystemLogSocket::send(std::string_view message, double now) {
    Outcome outcome = Outcome::unreachable;
    if (fd_ >= 0 || connect(now)) {
        outcome = stream_ ? sendFramed(message) : sendDatagram(message);
        // The logger went away or was restarted: a fresh connection may reach the new one.
        if (outcome == Outcome::unreachable && connect(now))
            outcome = stream_ ? sendFramed(message) : sendDatagram(message);
    }
    if (outcome != Outcome::sent) ++dropped_;
    return outcome;
}

bool SystemLogSocket::connect(double now) {
    // Pacing holds for failed attempts too: if the socket connected at 2.0 and the logger is lost
    // at 2.5, the retry in send() is refused until 3.0, so that message is dropped.
    if (now < nextConnectAt_) return false;
    nextConnectAt_ = now + reconnectEvery;
    ++connectAttempts_;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address keeps the last byte of sun_path as its terminator; a longer path still
    // counts as an attempt and never connects.
    if (path_.empty() || path_.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    fd_ = connected(address, SOCK_DGRAM);
    // EPROTOTYPE is what a datagram connect gets from a stream listener.
    stream_ = fd_ < 0 && errno == EPROTOTYPE;
    // Some loggers listen on a stream, as syslog() knows.
    if (stream_) fd_ = connected(address, SOCK_STREAM);
    return fd_ >= 0;
}

SystemLogSocket::Outcome SystemLogSocket::sendDatagram(std::string_view message) {
    for (;;) {
        if (::send(fd_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return Outcome::sent;
        if (errno != EINTR) break;
    }
    if (full(errno)) return Outcome::busy;
    if (errno == EMSGSIZE) return Outcome::tooLong;
    disconnect();
    return Outcome::unreachable;
}

SystemLogSocket::Outcome SystemLogSocket::sendFramed(std::string_view message) {
    // A tail still stuck after this try makes the new message busy, so two messages never run
    // together in the stream.
    if (!unsent_.empty()) {
        std::string_view rest = unsent_;
        if (!writeSome(rest)) return Outcome::unreachable;
        unsent_.erase(0, unsent_.size() - rest.size());
        if (!unsent_.empty()) return Outcome::busy;
    }
    std::string framed;
    framed.reserve(message.size() + 1);
    framed += message;
    framed += '\0';
    std::string_view rest = framed;
    if (!writeSome(rest)) return Outcome::unreachable;
    // If nothing is taken, the message is dropped; if part is taken, it is committed: of 10 framed
    // bytes with 4 written, the other 6 wait in unsent_ and the outcome is sent.
    if (rest.size() == framed.size()) return Outcome::busy;
    unsent_ = rest;
    return Outcome::sent;
}

bool SystemLogSocket::writeSome(std::string_view& bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (full(errno)) {
            return true;
        } else if (errno != EINTR) {
            disconnect();
            return false;
        }
    }
    return true;
}

void SystemLogSocket::disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // A message cut off with its connection ends there; the next one starts a new connection whole.
    unsent_.clear();
}

}  // namespace tabloom::plat
