#include "platform/desktop/DisplayAnswer.h"

#include <X11/Xauth.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace tabloom::plat {
namespace {

using Steady = std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`.
bool ready(int fd, short events, Steady::time_point deadline) {
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
        pollfd wanted{fd, events, 0};
        const int got = ::poll(&wanted, 1, static_cast<int>(std::max<std::int64_t>(0, left)));
        if (got < 0 && errno == EINTR) continue;
        return got == 1 && (wanted.revents & (events | POLLHUP | POLLERR));
    }
}

// The display's number: the digits that end a local socket's name
// ("/tmp/.X11-unix/X0"), or a TCP port less 6000.
std::optional<int> displayNumber(const sockaddr_storage& address, socklen_t length) {
    if (address.ss_family == AF_UNIX) {
        const auto& local = reinterpret_cast<const sockaddr_un&>(address);
        const std::size_t size = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
        std::string path(local.sun_path, std::min(size, sizeof local.sun_path));
        path = path.c_str() + (path.empty() || path[0] != '\0' ? 0 : 1);  // an abstract name starts with NUL
        const std::size_t x = path.rfind('X');
        if (x == std::string::npos || x + 1 == path.size() || x + 7 < path.size()) return std::nullopt;
        if (!std::all_of(path.begin() + x + 1, path.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return std::stoi(path.substr(x + 1));
    }
    const in_port_t port = address.ss_family == AF_INET    ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                           : address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                                                           : 0;
    if (ntohs(port) < 6000) return std::nullopt;
    return ntohs(port) - 6000;
}

// How the authority file names the server, as the X library looks it up: a
// local socket or the loopback address by this host's name, any other by
// its address.
std::optional<std::pair<unsigned short, std::string>> authorityAddress(const sockaddr_storage& address) {
    constexpr unsigned short internet = 0, internet6 = 6;
    const auto bytes = [](const auto& field) { return std::string(reinterpret_cast<const char*>(&field), sizeof field); };
    const auto byAddress = [&](const in_addr& ip) -> std::optional<std::pair<unsigned short, std::string>> {
        if (ip.s_addr == htonl(INADDR_LOOPBACK)) return std::nullopt;
        return std::pair{internet, bytes(ip)};
    };
    std::optional<std::pair<unsigned short, std::string>> named;
    if (address.ss_family == AF_INET) {
        named = byAddress(reinterpret_cast<const sockaddr_in&>(address).sin_addr);
    } else if (address.ss_family == AF_INET6) {
        const in6_addr& ip = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&ip)) {
            in_addr v4;
            std::memcpy(&v4, ip.s6_addr + 12, sizeof v4);
            named = byAddress(v4);
        } else if (!IN6_IS_ADDR_LOOPBACK(&ip)) {
            named = std::pair{internet6, bytes(ip)};
        }
    }
    if (named) return named;
    std::array<char, HOST_NAME_MAX + 1> host{};
    if (::gethostname(host.data(), host.size() - 1) != 0) return std::nullopt;
    return std::pair{static_cast<unsigned short>(FamilyLocal), std::string(host.data())};
}

// The display's MIT cookie from the user's authority file: name and data.
std::optional<std::pair<std::string, std::string>> cookieFor(const sockaddr_storage& address, socklen_t length) {
    const auto number = displayNumber(address, length);
    const auto server = authorityAddress(address);
    if (!number || !server) return std::nullopt;
    const auto& [family, host] = *server;
    const std::string display = std::to_string(*number);
    char type[] = "MIT-MAGIC-COOKIE-1";
    char* types[] = {type};
    int typeLengths[] = {static_cast<int>(sizeof type - 1)};
    const std::unique_ptr<Xauth, decltype(&XauDisposeAuth)> found(
        XauGetBestAuthByAddr(family, static_cast<unsigned short>(host.size()), host.data(),
                             static_cast<unsigned short>(display.size()), display.data(), 1, types, typeLengths),
        XauDisposeAuth);
    if (!found) return std::nullopt;
    return std::pair{std::string(found->name, found->name_length), std::string(found->data, found->data_length)};
}

void putCard16(std::string& out, std::size_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);  // in this machine's order, as the setup says
}

void putPadded(std::string& out, const std::string& bytes) {
    out += bytes;
    out.append((4 - bytes.size() % 4) % 4, '\0');
}

// A connection setup for protocol 11.0, in this machine's byte order.
std::string connectionSetup(const std::optional<std::pair<std::string, std::string>>& cookie) {
    std::string setup = {std::endian::native == std::endian::little ? 'l' : 'B', '\0'};
    putCard16(setup, 11);
    putCard16(setup, 0);
    putCard16(setup, cookie ? cookie->first.size() : 0);
    putCard16(setup, cookie ? cookie->second.size() : 0);
    putCard16(setup, 0);
    if (cookie) {
        putPadded(setup, cookie->first);
        putPadded(setup, cookie->second);
    }
    return setup;
}

}  // namespace

DisplayAnswer::DisplayAnswer(int connection) {
    length_ = sizeof address_;
    if (::getpeername(connection, reinterpret_cast<sockaddr*>(&address_), &length_) != 0) length_ = 0;
    if (length_ != 0) setup_ = connectionSetup(cookieFor(address_, length_));
}

DisplayAnswer::DisplayAnswer(DisplayAnswer&& other) noexcept { *this = std::move(other); }

DisplayAnswer& DisplayAnswer::operator=(DisplayAnswer&& other) noexcept {
    if (this == &other) return *this;
    drop();
    address_ = other.address_;
    length_ = other.length_;
    setup_ = std::move(other.setup_);
    question_ = std::exchange(other.question_, {});
    gone_ = other.gone_;
    return *this;
}

DisplayAnswer::~DisplayAnswer() { drop(); }

void DisplayAnswer::drop() {
    if (question_.fd >= 0) ::close(question_.fd);
    question_ = {};
}

bool DisplayAnswer::ended(bool answered) {
    drop();
    return answered;
}

std::optional<bool> DisplayAnswer::answersWithin(std::chrono::milliseconds limit) {
    if (length_ == 0) return std::nullopt;
    const auto deadline = Steady::now() + limit;
    if (question_.fd < 0) {
        const int fd = ::socket(address_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::nullopt;
        question_ = {fd, false};
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address_), length_) == 0;
        // A full queue of new clients (EAGAIN) is a server that takes none now, not one that is gone.
        gone_ = !connected && (errno == ECONNREFUSED || errno == ENOENT);
        if (!connected && errno != EINPROGRESS) return ended(false);
    }
    // Any reply, a refusal too, is the server answering; so is a close after
    // the setup, which is how a forwarder refuses a client it will not pass
    // on, once the question went over the link and back. A server that is
    // gone, or hung, or behind a stalled link answers nothing.
    const int fd = question_.fd;
    if (!question_.setupSent) {
        if (!ready(fd, POLLOUT, deadline)) return false;
        if (::send(fd, setup_.data(), setup_.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(setup_.size()))
            return ended(false);
        question_.setupSent = true;
    }
    if (!ready(fd, POLLIN, deadline)) return false;
    char reply = 0;
    return ended(::recv(fd, &reply, 1, MSG_DONTWAIT) >= 0);
}

}  // namespace tabloom::plat
