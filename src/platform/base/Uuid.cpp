/*
 * Builds a version 4 UUID from 16 random bytes and writes it as upper-case hex with dashes in the
 * 8-4-4-4-12 layout.
 */
#include "platform/base/Uuid.h"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <random>

namespace tabloom::plat {

std::string newUUIDString() {
    std::array<std::uint8_t, 16> bytes{};
    // When OpenSSL's generator fails, std::random_device fills the bytes, keeping the low 8 bits
    // of each draw.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        std::random_device device;
        for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
    }
    // The high nibble of byte 6 is set to 4, which marks version 4.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 are set to 10, the RFC 4122 variant.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(hex[bytes[i] >> 4]);
        text.push_back(hex[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace tabloom::plat
