#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tabloom::test {

// Loopback peers owned by another user (nobody), made in forked children
// that drop to that uid. Needs root; `available()` says why not otherwise.
class ForeignUser {
public:
    static constexpr uid_t uid = 65534;
    static bool available(std::string& why);

    // A child that connects to 127.0.0.1:port and waits until the other end
    // closes. Returns its exit status: 0 closed by the peer, 1 could not
    // connect, 2 the connection stayed open for 30 s.
    static int connectAndAwaitClose(std::uint16_t port);
};

// A child listening on an ephemeral 127.0.0.1 port until destroyed.
class ForeignListener {
public:
    ForeignListener();
    ~ForeignListener();
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    // 0 when the child could not listen.
    std::uint16_t port() const { return port_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace tabloom::test
