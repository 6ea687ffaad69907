#include "support/LoggerSocket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "platform/SystemLog.h"

namespace tabloom::test {

LoggerSocket::LoggerSocket() {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path();
    if (fd_ < 0 || name.size() >= sizeof address.sun_path) throw std::runtime_error("no logger socket");
    std::memcpy(address.sun_path, name.data(), name.size());
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind the logger socket");
    plat::setSystemLogPath(name);
}

LoggerSocket::~LoggerSocket() {
    plat::setSystemLogPath("/dev/log");
    ::close(fd_);
}

std::vector<std::string> LoggerSocket::receive() {
    std::vector<std::string> datagrams;
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) break;
        datagrams.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
    return datagrams;
}

}  // namespace tabloom::test
