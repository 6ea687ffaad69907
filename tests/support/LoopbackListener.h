#pragma once

#include <cstdint>

namespace tabloom::test {

// A TCP socket listening on 127.0.0.1, backlog 1. The caller owns and closes
// `fd`; -1 when the port could not be taken.
struct LoopbackListener {
    int fd = -1;
    std::uint16_t port = 0;
};

// At `port`, or at one the system picks when it is 0.
LoopbackListener listenOnLoopback(std::uint16_t port = 0);

}  // namespace tabloom::test
