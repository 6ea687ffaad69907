#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/Bytes.h"

namespace tabloom {

namespace Loopback {
// The link's TCP port from "TabloomLoopbackPort", read once per process;
// nullopt when the value is missing or not a port.
std::optional<std::uint16_t> port();
// The parsing rule behind port(): a whole decimal number, optional leading
// '+', from 1 to 65535.
std::optional<std::uint16_t> parsePort(const std::string& text);
}  // namespace Loopback

enum class PacketKind : std::uint8_t {
    fullFrame = 0,
    ocrCrop = 1,
    regionList = 2,
    captureProfile = 3,
    recordingChunk = 4,
    recordingMeta = 5,
    recordingControl = 6,
    frameDiagnostics = 7,
    sourceFrame = 8,
    videoSample = 9,
    encoderControl = 10,
};
std::optional<PacketKind> packetKindFromRaw(std::uint8_t raw);

std::uint32_t readBE32(ByteView data, std::size_t offset);
std::uint64_t readBE64(ByteView data, std::size_t offset);
void appendBE32(Bytes& out, std::uint32_t value);
void appendBE64(Bytes& out, std::uint64_t value);

struct PacketHeader {
    static constexpr std::size_t size = 32;
    // The sender never writes more: 16-byte sample header plus an 8 MiB access unit.
    static constexpr std::uint32_t maxAccessUnitBytes = 8 * 1024 * 1024;

    PacketKind kind = PacketKind::videoSample;
    std::uint32_t regionId = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t timestampMs = 0;
    std::uint32_t payloadLength = 0;

    Bytes encoded() const;
    static std::optional<PacketHeader> decode(ByteView data);
    bool operator==(const PacketHeader&) const = default;
};

struct VideoSampleHeader {
    static constexpr std::size_t size = 16;
    static constexpr std::uint32_t keyframeFlag = 1u << 0;
    static constexpr std::uint32_t parameterSetsFlag = 1u << 1;

    std::uint64_t wallMs = 0;
    std::uint32_t seq = 0;
    std::uint32_t flags = 0;

    Bytes encoded() const;
    static std::optional<VideoSampleHeader> decode(ByteView data);
    bool operator==(const VideoSampleHeader&) const = default;
};

struct BurstBoostSettings {
    int percent = 100;
    int durationMs = 2000;
    int triggerPercent = 125;
    int starvedKeyPercent = 15;

    std::uint64_t packed() const;
    static BurstBoostSettings unpack(std::uint64_t value);
    bool operator==(const BurstBoostSettings&) const = default;
};

struct RateGovernorSettings {
    int targetKbps = 0;
    int minBitrateKbps = 1500;
    int windowMs = 10000;
    bool operator==(const RateGovernorSettings&) const = default;
};

struct EncoderControl {
    int fps = 8;
    int bitrateKbps = 4000;
    bool keyframeNow = false;
    bool enabled = false;
    bool stop = true;
    int keyframeInterval = 0;
    BurstBoostSettings boost;
    bool boostHeadroom = false;
    RateGovernorSettings rate;
    bool ddzLandscape = false;

    // The control that turns encoding off.
    static const EncoderControl stopped;

    std::uint64_t flags() const;
    PacketHeader header() const;
    static EncoderControl decode(const PacketHeader& header);
    bool operator==(const EncoderControl&) const = default;
};

// The 48 bytes in front of an access unit of `accessUnitBytes` in a video
// sample packet, so the unit itself can go out without being copied.
Bytes encodeVideoSampleHead(std::uint32_t width, std::uint32_t height, std::uint64_t timestampMs,
                            const VideoSampleHeader& sample, std::size_t accessUnitBytes);

// One video sample packet: 32-byte header, 16-byte sample header, access unit.
Bytes encodeVideoSample(std::uint32_t width, std::uint32_t height, std::uint64_t timestampMs,
                        const VideoSampleHeader& sample, ByteView accessUnit);

}  // namespace tabloom
