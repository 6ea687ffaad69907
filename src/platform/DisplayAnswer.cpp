/*
 * Probes an X server by opening a new non-blocking connection to the peer address saved from a
 * working one, sending a connection setup and waiting for any one reply byte. Both waits share one
 * deadline through ready(), which polls a single descriptor and retries on EINTR with only the
 * time still left.
 */
#include "platform/DisplayAnswer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace tabloom::plat {
namespace {

using Steady = std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`.
bool ready(int fd, short events, Steady::time_point deadline) {
    while (true) {
        // Rounded up, so a fraction of a millisecond left still gets a poll; a deadline already
        // passed becomes 0, one poll that does not wait.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
        pollfd wanted{fd, events, 0};
        const int got = ::poll(&wanted, 1, static_cast<int>(std::max<std::int64_t>(0, left)));
        if (got < 0 && errno == EINTR) continue;
        return got == 1 && (wanted.revents & (events | POLLHUP | POLLERR));
    }
}

}  // namespace

DisplayAnswer::DisplayAnswer(int connection) {
    length_ = sizeof address_;
    // A descriptor that is not a connected socket leaves the length 0, and answersWithin() then
    // returns nullopt.
    if (::getpeername(connection, reinterpret_cast<sockaddr*>(&address_), &length_) != 0) length_ = 0;
}

std::optional<bool> DisplayAnswer::answersWithin(std::chrono::milliseconds limit) const {
    if (length_ == 0) return std::nullopt;
    const auto deadline = Steady::now() + limit;
    const int fd = ::socket(address_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    // A connection setup without authorisation: any reply, a refusal too,
    // is the server answering. A server that is gone answers nothing.
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    char reply = 0;
    const bool connecting =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address_), length_) == 0 || errno == EINPROGRESS;
    const bool answered = connecting && ready(fd, POLLOUT, deadline) &&
                          ::send(fd, setup, sizeof setup, MSG_NOSIGNAL | MSG_DONTWAIT) == sizeof setup &&
                          ready(fd, POLLIN, deadline) && ::recv(fd, &reply, 1, MSG_DONTWAIT) == 1;
    ::close(fd);
    return answered;
}

}  // namespace tabloom::plat
