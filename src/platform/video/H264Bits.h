#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/base/Bytes.h"

namespace tabloom::plat {

// The payload of an H.264 NAL unit without its emulation prevention bytes.
Bytes unescapeNal(ByteView nal);
// The payload with emulation prevention bytes put back where the stream needs them.
Bytes escapeNal(ByteView payload);

// Reads the fixed and Exp-Golomb codes of a NAL payload, most significant bit first.
class BitReader {
public:
    explicit BitReader(ByteView bytes) : bytes_(bytes) {}

    std::optional<std::uint32_t> bits(int count);
    std::optional<std::uint32_t> ue();
    std::optional<std::int32_t> se();
    std::size_t position() const { return position_; }

private:
    ByteView bytes_;
    std::size_t position_ = 0;
};

// Writes what BitReader reads.
class BitWriter {
public:
    void bit(bool one);
    void bits(std::uint32_t value, int count);
    void ue(std::uint32_t value);
    void se(std::int32_t value);
    bool aligned() const { return used_ == 0; }
    // The stop bit and zero bits to the byte's end.
    void trailingBits();
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    int used_ = 0;
};

// Overwrites `count` bits at bit `position` of `bytes`.
void overwriteBits(Bytes& bytes, std::size_t position, std::uint32_t value, int count);

}  // namespace tabloom::plat
