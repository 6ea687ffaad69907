#include "support/FreePort.h"

#include "support/LoopbackListener.h"

#include <unistd.h>

#include <random>

namespace tabloom::test {

// Below the kernel's range of ephemeral ports (32768 and up): the many
// outgoing connections of tests running beside this one never take it as
// their source port between this check and the server's listen.
std::uint16_t freeLoopbackPort() {
    std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> below(20000, 32767);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const LoopbackListener listener = listenOnLoopback(static_cast<std::uint16_t>(below(pick)));
        if (listener.fd < 0) continue;
        ::close(listener.fd);
        return listener.port;
    }
    const LoopbackListener listener = listenOnLoopback();
    ::close(listener.fd);
    return listener.port;
}

}  // namespace tabloom::test
