#include "support/FreePort.h"

#include "support/LoopbackListener.h"

#include <unistd.h>

namespace tabloom::test {

std::uint16_t freeLoopbackPort() {
    const LoopbackListener listener = listenOnLoopback();
    ::close(listener.fd);
    return listener.port;
}

}  // namespace tabloom::test
