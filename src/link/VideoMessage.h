#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "link/LoopbackVideoSample.h"
#include "platform/base/Bytes.h"

namespace tabloom {

// The 36-byte big-endian header of a binary video message: "TBV1", version,
// flags, reserved, seq, ptsMs, wallMs, width, height, payload length.
struct VideoMessageHeader {
    static constexpr std::size_t size = 36;
    static constexpr std::uint8_t version = 1;
    // Exactly 8 MiB passes; one byte more is refused.
    static constexpr std::size_t maxPayloadBytes = 8 * 1024 * 1024;
    static constexpr std::int64_t maxSide = 65535;

    std::uint8_t flags = 0;  // keyframe and parameter-set bits only
    std::uint32_t seq = 0;
    std::uint64_t ptsMs = 0;
    std::uint64_t wallMs = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t payloadLength = 0;

    std::array<std::uint8_t, size> encoded() const;
    bool operator==(const VideoMessageHeader&) const = default;
};

// One binary video message, sent as the header followed by the shared access
// unit without joining them first.
struct VideoMessage {
    VideoMessageHeader header;
    SharedBytes payload;

    // Whole message length, header included.
    std::size_t size() const { return VideoMessageHeader::size + header.payloadLength; }
    // A sample may be framed when its access unit is 1 to 8 MiB long and
    // each side is 0 to 65,535 pixels.
    static bool isValid(const LoopbackVideoSample& sample);
    // nullopt when the sample is not valid.
    static std::optional<VideoMessage> frame(const LoopbackVideoSample& sample, std::uint32_t seq);
};

}  // namespace tabloom
