#pragma once

#include <cstdint>

namespace tabloom::test {

// A TCP socket listening on 127.0.0.1 at a port the system picks, backlog 1.
// The caller owns and closes `fd`.
struct LoopbackListener {
    int fd = -1;
    std::uint16_t port = 0;
};

LoopbackListener listenOnLoopback();

}  // namespace tabloom::test
