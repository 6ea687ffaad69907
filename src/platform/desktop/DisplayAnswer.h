#pragma once

#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>

namespace tabloom::plat {

// Asks the X server behind a connection whether it answers, on a
// connection of its own, without touching the one in use: a server that is
// hung or whose link stalls answers no new client either. Keeps only the
// server's address and the display's authorisation (as the X library finds
// it), taken while the connection works: a forwarder such as ssh's passes
// only a client that brings it on to the server. A question still
// unanswered stays open: asked again, the server has had all the time since
// the first ask, as a slow server on a busy machine needs.
class DisplayAnswer {
public:
    DisplayAnswer() = default;
    // `connection`: the descriptor of an open X connection.
    explicit DisplayAnswer(int connection);
    DisplayAnswer(DisplayAnswer&& other) noexcept;
    DisplayAnswer& operator=(DisplayAnswer&& other) noexcept;
    ~DisplayAnswer();

    // Whether the server began its answer to a new client within `limit`
    // more; nullopt when it cannot be asked (no address kept, or no socket).
    std::optional<bool> answersWithin(std::chrono::milliseconds limit);
    // The last question found no server at the address: it is gone.
    bool gone() const { return gone_; }

private:
    // The question still open.
    struct Question {
        int fd = -1;
        bool setupSent = false;
    };
    bool ended(bool answered);
    void drop();

    sockaddr_storage address_{};
    socklen_t length_ = 0;
    std::string setup_;
    Question question_;
    bool gone_ = false;
};

}  // namespace tabloom::plat
