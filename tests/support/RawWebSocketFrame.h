#pragma once

#include <string>
#include <string_view>

namespace tabloom::test {

// One unmasked frame as a server writes it, built by hand so that tests can
// send what no WebSocket library would.
struct RawWebSocketFrame {
    int opcode = 0x1;
    std::string payload;
    bool fin = true;
    bool rsv1 = false;

    std::string bytes() const;
};

}  // namespace tabloom::test
