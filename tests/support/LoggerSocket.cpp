/*
 * A test-owned system logger: the constructor binds a non-blocking Unix socket in a fresh folder
 * and points the process's system log at it, the destructor points the log back at /dev/log, and
 * receive drains whatever has arrived without ever waiting. Datagrams come one message per recv;
 * stream connections are accepted lazily on each receive and their bytes are split at NUL bytes,
 * with a per-connection remainder kept between calls.
 */
#include "support/LoggerSocket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/log/SystemLog.h"

namespace tabloom::test {

LoggerSocket::LoggerSocket(Kind kind, const plat::Clock& clock) : kind_(kind) {
    // Non-blocking, so receive and readStreams only take what is already there: recv and accept
    // fail with EAGAIN instead of waiting.
    fd_ = ::socket(AF_UNIX, (kind == Kind::stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path();
    // The name must leave room for the terminating NUL in sun_path; the zeroed address supplies
    // that NUL.
    if (fd_ < 0 || name.size() >= sizeof address.sun_path) throw std::runtime_error("no logger socket");
    std::memcpy(address.sun_path, name.data(), name.size());
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind the logger socket");
    if (kind == Kind::stream && ::listen(fd_, 8) != 0) throw std::runtime_error("cannot listen on the logger socket");
    // Redirected only after bind (and listen) succeed, so the log never names a socket that does
    // not exist.
    plat::setSystemLogPath(name, clock);
}

LoggerSocket::~LoggerSocket() {
    // Restored before the sockets close, so nothing logged during teardown goes to a closed
    // socket.
    plat::setSystemLogPath("/dev/log");
    for (const Stream& stream : streams_) ::close(stream.fd);
    ::close(fd_);
}

std::vector<std::string> LoggerSocket::receive(std::size_t most) {
    std::vector<std::string> messages;
    if (kind_ == Kind::stream) {
        readStreams(messages);
        return messages;
    }
    // A datagram longer than 64 KiB would be cut to this size.
    std::string buffer(64 * 1024, '\0');
    while (messages.size() < most) {
        // Ends when no datagram is waiting; `most` limits only datagrams, never stream messages.
        ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) break;
        messages.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
    return messages;
}

void LoggerSocket::readStreams(std::vector<std::string>& messages) {
    // Takes every connection queued since the last call; accept fails once the backlog is empty.
    for (int fd; (fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
        streams_.push_back({fd, {}});
    char buffer[16 * 1024];
    for (Stream& stream : streams_) {
        ssize_t n = 0;
        // Stops at 0 when the peer closed, or at -1 when nothing more is waiting now; a closed
        // connection stays in streams_ and yields nothing more later.
        while ((n = ::recv(stream.fd, buffer, sizeof buffer, 0)) > 0) {
            stream.partial.append(buffer, static_cast<std::size_t>(n));
            // For example "a\0b\0c" gives "a" and "b" and leaves "c" waiting for its NUL.
            for (std::size_t end; (end = stream.partial.find('\0')) != std::string::npos;) {
                messages.push_back(stream.partial.substr(0, end));
                stream.partial.erase(0, end + 1);
            }
        }
        // A connection that closed mid-message still hands over its unterminated tail, once,
        // leaving partial empty.
        if (n == 0 && !stream.partial.empty()) messages.push_back(std::exchange(stream.partial, {}));
    }
}

}  // namespace tabloom::test
