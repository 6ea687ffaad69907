/*
 * Frames a loopback video sample as a binary message. frame checks the sample with isValid and
 * copies its fields into a header. encoded serialises that header into 36 bytes, multi-byte fields
 * big-endian, while the payload stays the sample's shared buffer.
 */
#include "link/VideoMessage.h"

namespace tabloom {
namespace {

template <class T>
std::uint8_t* putBE(std::uint8_t* out, T value) {
    // Most significant byte first: a uint16 of 600 becomes 0x02, 0x58.
    for (int shift = static_cast<int>(sizeof(T) * 8) - 8; shift >= 0; shift -= 8)
        *out++ = static_cast<std::uint8_t>(value >> shift);
    return out;
}

}  // namespace

std::array<std::uint8_t, VideoMessageHeader::size> VideoMessageHeader::encoded() const {
    // Byte layout: magic 0–3, version 4, flags 5, reserved 6–7, seq 8–11, ptsMs 12–19, wallMs
    // 20–27, width 28–29, height 30–31, payload length 32–35.
    std::array<std::uint8_t, size> out{};
    std::uint8_t* p = out.data();
    *p++ = 'T', *p++ = 'B', *p++ = 'V', *p++ = '1';
    *p++ = version;
    *p++ = static_cast<std::uint8_t>(flags & 0x03);
    *p++ = 0, *p++ = 0;
    p = putBE(p, seq);
    p = putBE(p, ptsMs);
    p = putBE(p, wallMs);
    p = putBE(p, width);
    p = putBE(p, height);
    putBE(p, payloadLength);
    return out;
}

bool VideoMessage::isValid(const LoopbackVideoSample& sample) {
    std::size_t length = sample.accessUnitSize();
    auto sideOk = [](std::int64_t side) { return side >= 0 && side <= VideoMessageHeader::maxSide; };
    // A side range of 0 to 65,535 keeps the later uint16 casts in frame lossless.
    return length > 0 && length <= VideoMessageHeader::maxPayloadBytes && sideOk(sample.width) &&
           sideOk(sample.height);
}

std::optional<VideoMessage> VideoMessage::frame(const LoopbackVideoSample& sample, std::uint32_t seq) {
    if (!isValid(sample)) return std::nullopt;
    VideoMessageHeader header;
    // Only the low two flag bits are kept, here and again in encoded.
    header.flags = static_cast<std::uint8_t>(sample.header.flags & 0x03);
    header.seq = seq;
    header.ptsMs = sample.ptsMs;
    header.wallMs = sample.header.wallMs;
    header.width = static_cast<std::uint16_t>(sample.width);
    header.height = static_cast<std::uint16_t>(sample.height);
    header.payloadLength = static_cast<std::uint32_t>(sample.annexB->size());
    return VideoMessage{header, sample.annexB};
}

}  // namespace tabloom
