#pragma once

#include <sys/socket.h>

#include <chrono>
#include <optional>

namespace tabloom::plat {

// Asks the X server behind a connection whether it answers, on a
// connection of its own, without touching the one in use: a server that is
// hung or whose link stalls answers no new client either. Keeps only the
// server's address, taken while the connection works.
class DisplayAnswer {
public:
    DisplayAnswer() = default;
    // `connection`: the descriptor of an open X connection.
    explicit DisplayAnswer(int connection);

    // Whether the server began its answer to a new client within `limit`;
    // nullopt when it cannot be asked (no address kept, or no connection made).
    std::optional<bool> answersWithin(std::chrono::milliseconds limit) const;

private:
    sockaddr_storage address_{};
    socklen_t length_ = 0;
};

}  // namespace tabloom::plat
