/*
 * Converts between H.264 NAL unit bytes and their raw payload by removing or inserting emulation
 * prevention bytes (a 3 after two zeros), and reads and writes most-significant-bit-first fields,
 * including Exp-Golomb codes. BitReader returns nullopt instead of reading past its bytes, and
 * position() counts bits consumed. BitWriter appends a zero byte whenever a new byte is begun,
 * with used_ counting the bits filled in the last one. overwriteBits patches a field in place in
 * bytes already written, for example at a position taken from BitReader::position().
 */
#include "platform/video/H264Bits.h"

namespace tabloom::plat {

Bytes unescapeNal(ByteView nal) {
    Bytes out;
    out.reserve(nal.size());
    int zeros = 0;
    for (const std::uint8_t byte : nal) {
        // After two zeros a 3 is an inserted byte: it is dropped and the zero count restarts, so
        // 00 00 03 01 becomes 00 00 01.
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(byte);
    }
    return out;
}

Bytes escapeNal(ByteView payload) {
    Bytes out;
    out.reserve(payload.size() + payload.size() / 64 + 1);
    int zeros = 0;
    for (const std::uint8_t byte : payload) {
        // A byte of 0 to 3 after two zeros would read as a start code or as an emulation byte, so
        // a 3 goes in first: 00 00 01 becomes 00 00 03 01.
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(byte);
    }
    // A payload ending in zeros would run into the next start code.
    if (!out.empty() && out.back() == 0) out.push_back(3);
    return out;
}

std::optional<std::uint32_t> BitReader::bits(int count) {
    // A count above 32 cannot fit the result and is refused, as is any read past the end; bits(0)
    // yields 0 without moving.
    if (count < 0 || count > 32 || position_ + static_cast<std::size_t>(count) > bytes_.size() * 8) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++position_)
        value = (value << 1) | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u);
    return value;
}

std::optional<std::uint32_t> BitReader::ue() {
    int leadingZeros = 0;
    for (;;) {
        auto bit = bits(1);
        if (!bit) return std::nullopt;
        if (*bit) break;
        // With 31 leading zeros the largest code is still below 2^32, so more zeros would overflow
        // the result.
        if (++leadingZeros > 31) return std::nullopt;
    }
    auto rest = bits(leadingZeros);
    if (!rest) return std::nullopt;
    // For the bits 00111 there are 2 leading zeros and rest 3, giving 4 - 1 + 3 = 6; the 64-bit
    // shift keeps 31 zeros from overflowing.
    return static_cast<std::uint32_t>((std::uint64_t{1} << leadingZeros) - 1 + *rest);
}

std::optional<std::int32_t> BitReader::se() {
    auto code = ue();
    if (!code) return std::nullopt;
    // Codes 1, 2, 3, 4 map to 1, -1, 2, -2, so odd codes are positive and 0 stays 0.
    const auto magnitude = static_cast<std::int32_t>((*code + 1) / 2);
    return *code % 2 ? magnitude : -magnitude;
}

void BitWriter::bit(bool one) {
    if (used_ == 0) bytes_.push_back(0);
    if (one) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (0x80 >> used_));
    used_ = (used_ + 1) % 8;
}

void BitWriter::bits(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1u);
}

void BitWriter::ue(std::uint32_t value) {
    const std::uint64_t code = std::uint64_t{value} + 1;
    int length = 0;
    while ((code >> length) > 1) ++length;
    bits(0, length);
    for (int i = length; i >= 0; --i) bit((code >> i) & 1u);
}

void BitWriter::se(std::int32_t value) {
    // The inverse of BitReader::se(): 2 becomes 3 and -2 becomes 4; the negation goes through
    // int64.
    ue(value > 0 ? static_cast<std::uint32_t>(value) * 2 - 1 : static_cast<std::uint32_t>(-static_cast<std::int64_t>(value)) * 2);
}

void BitWriter::trailingBits() {
    bit(true);
    while (!aligned()) bit(false);
}

void overwriteBits(Bytes& bytes, std::size_t position, std::uint32_t value, int count) {
    // The bytes must already cover the field; bits outside it in each byte are kept.
    for (int i = count - 1; i >= 0; --i, ++position) {
        const auto mask = static_cast<std::uint8_t>(0x80 >> (position % 8));
        auto& byte = bytes[position / 8];
        byte = static_cast<std::uint8_t>(((value >> i) & 1u) ? byte | mask : byte & ~mask);
    }
}

}  // namespace tabloom::plat
