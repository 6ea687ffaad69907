/*
 * Builds the wire bytes of an unmasked WebSocket frame.
 */
#include "support/RawWebSocketFrame.h"

#include <cstdint>

namespace tabloom::test {

std::string RawWebSocketFrame::bytes() const {
    std::string out;
    // The opcode is masked to four bits so a larger value cannot set the flag bits.
    out += static_cast<char>((fin ? 0x80 : 0) | (rsv1 ? 0x40 : 0) | (opcode & 0x0F));
    const auto size = static_cast<std::uint64_t>(payload.size());
    if (size < 126) {
        out += static_cast<char>(size);
    } else {
        // A 300-byte payload gives 126 then 0x01 0x2C, big-endian; above 65535 it is 127 and eight
        // bytes. The mask bit stays clear.
        const int lengthBytes = size <= 0xFFFF ? 2 : 8;
        out += static_cast<char>(lengthBytes == 2 ? 126 : 127);
        for (int shift = (lengthBytes - 1) * 8; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
    }
    return out + payload;
}

}  // namespace tabloom::test
