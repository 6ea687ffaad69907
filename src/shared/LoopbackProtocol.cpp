/*
 * Reads and writes the loopback link's binary framing. A packet starts with a 32-byte big-endian
 * header: four magic bytes, a kind byte and three zero bytes, then regionId, width, height, an
 * 8-byte timestampMs and payloadLength at offsets 8, 12, 16, 20 and 28. Video samples add a
 * 16-byte sample header. An encoder control carries no payload: EncoderControl::header spreads its
 * settings over the header's numeric fields, and decode reverses that, clamping every field again.
 */
#include "shared/LoopbackProtocol.h"

#include <algorithm>

#include "platform/files/Bundle.h"

namespace tabloom {
namespace {

// Every encoded header starts with these four bytes, and decode rejects data that does not.
constexpr std::uint8_t magic[4] = {'L', 'P', 'K', '2'};

// Clamps before the unsigned cast. Every caller passes a low bound of zero or more, so a negative
// setting becomes the low bound instead of wrapping.
std::uint64_t clampTo(std::int64_t value, std::int64_t low, std::int64_t high) {
    return static_cast<std::uint64_t>(std::clamp(value, low, high));
}

// Keeps a read-back field in range; the sender's clamps make this a no-op
// for our own packets.
int clampRead(std::uint64_t value, int low, int high) {
    return static_cast<int>(std::clamp<std::uint64_t>(value, static_cast<std::uint64_t>(low),
                                                       static_cast<std::uint64_t>(high)));
}

}  // namespace

namespace Loopback {

std::optional<std::uint16_t> parsePort(const std::string& text) {
    std::size_t start = (!text.empty() && text[0] == '+') ? 1 : 0;
    // An empty string and a lone "+" both end here, since no digit follows.
    if (start == text.size()) return std::nullopt;
    // Any length of digits is a number; the value stops growing once it is
    // out of range, so leading zeros are fine and nothing overflows.
    std::uint64_t value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        // Capping at 65536 keeps value * 10 + 9 far inside 64 bits. "99999" reaches the cap and is
        // rejected below, while "0008080" gives 8080.
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(text[i] - '0'), 65536);
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> port() {
    // A function-local static is initialised once, thread-safely, on the first call. A later
    // change to the bundle value is not seen.
    static const std::optional<std::uint16_t> value = [] {
        auto text = plat::Bundle::main()->string("TabloomLoopbackPort");
        return text ? parsePort(*text) : std::nullopt;
    }();
    return value;
}

}  // namespace Loopback

std::optional<PacketKind> packetKindFromRaw(std::uint8_t raw) {
    // The kinds are numbered 0 to 10 without gaps, so any byte above encoderControl is unknown.
    if (raw > static_cast<std::uint8_t>(PacketKind::encoderControl)) return std::nullopt;
    return static_cast<PacketKind>(raw);
}

// Does no bounds check, so offset plus four must lie within data. decode meets this by checking
// the size first.
std::uint32_t readBE32(ByteView data, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | data[offset + i];
    return value;
}

std::uint64_t readBE64(ByteView data, std::size_t offset) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | data[offset + i];
    return value;
}

void appendBE32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendBE64(Bytes& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

Bytes PacketHeader::encoded() const {
    Bytes out(magic, magic + 4);
    out.reserve(size);
    out.push_back(static_cast<std::uint8_t>(kind));
    // Bytes 5 to 7 are zero padding, and decode does not look at them.
    out.insert(out.end(), 3, 0);
    appendBE32(out, regionId);
    appendBE32(out, width);
    appendBE32(out, height);
    appendBE64(out, timestampMs);
    appendBE32(out, payloadLength);
    return out;
}

std::optional<PacketHeader> PacketHeader::decode(ByteView data) {
    // Bytes beyond the first 32 are ignored, so a caller can pass a longer buffer.
    if (data.size() < size || !std::equal(magic, magic + 4, data.begin())) return std::nullopt;
    auto kind = packetKindFromRaw(data[4]);
    if (!kind) return std::nullopt;
    return PacketHeader{*kind, readBE32(data, 8), readBE32(data, 12), readBE32(data, 16), readBE64(data, 20),
                        readBE32(data, 28)};
}

Bytes VideoSampleHeader::encoded() const {
    Bytes out;
    out.reserve(size);
    appendBE64(out, wallMs);
    appendBE32(out, seq);
    appendBE32(out, flags);
    return out;
}

std::optional<VideoSampleHeader> VideoSampleHeader::decode(ByteView data) {
    if (data.size() < size) return std::nullopt;
    return VideoSampleHeader{readBE64(data, 0), readBE32(data, 8), readBE32(data, 12)};
}

std::uint64_t BurstBoostSettings::packed() const {
    // Percent goes in bits 8–17, duration in 18–31, trigger in 32–42 and starved-key percent in
    // 43–49. Each clamp maximum (500, 10000, 1000, 100) fits its field, and bits 0–7 stay free for
    // EncoderControl flags. The defaults pack to 100 << 8.
    return clampTo(percent, 100, 500) << 8 | clampTo(durationMs, 250, 10000) << 18 |
           clampTo(triggerPercent, 50, 1000) << 32 | clampTo(starvedKeyPercent, 0, 100) << 43;
}

BurstBoostSettings BurstBoostSettings::unpack(std::uint64_t value) {
    std::uint64_t percentBits = (value >> 8) & 0x3FF;
    // packed always writes a percent of at least 100. A zero field therefore means the word never
    // held boost settings, so the defaults are returned.
    if (percentBits == 0) return BurstBoostSettings{};
    return BurstBoostSettings{
        clampRead(percentBits, 100, 500),
        clampRead((value >> 18) & 0x3FFF, 250, 10000),
        clampRead((value >> 32) & 0x7FF, 50, 1000),
        clampRead((value >> 43) & 0x7F, 0, 100),
    };
}

const EncoderControl EncoderControl::stopped{};

std::uint64_t EncoderControl::flags() const {
    // Uses bits 0 to 4, below the boost settings at bit 8, so both can be OR-ed into timestampMs.
    return (keyframeNow ? 1u : 0u) | (enabled ? 2u : 0u) | (stop ? 4u : 0u) | (boostHeadroom ? 8u : 0u) |
           (ddzLandscape ? 16u : 0u);
}

PacketHeader EncoderControl::header() const {
    // The window travels in 100 ms units: 10000 ms becomes 100, and the 2000–60000 range gives
    // 20–600, inside the 10-bit field decode reads.
    std::uint64_t window = clampTo(rate.windowMs, 2000, 60000) / 100;
    PacketHeader header;
    header.kind = PacketKind::encoderControl;
    // regionId holds the keyframe interval low and the window from bit 16. width holds fps in its
    // low 8 bits and target kbps above. height holds bitrate low and minimum bitrate high.
    header.regionId = static_cast<std::uint32_t>(clampTo(keyframeInterval, 0, 600) | window << 16);
    header.width = static_cast<std::uint32_t>(clampTo(fps, 1, 30) | clampTo(rate.targetKbps, 0, 12000) << 8);
    header.height =
        static_cast<std::uint32_t>(clampTo(bitrateKbps, 500, 12000) | clampTo(rate.minBitrateKbps, 500, 12000) << 16);
    header.timestampMs = flags() | boost.packed();
    header.payloadLength = 0;
    return header;
}

EncoderControl EncoderControl::decode(const PacketHeader& header) {
    EncoderControl control;
    control.fps = clampRead(header.width & 0xFF, 1, 30);
    control.rate.targetKbps = clampRead((header.width >> 8) & 0x3FFF, 0, 12000);
    control.bitrateKbps = clampRead(header.height & 0xFFFF, 500, 12000);
    control.keyframeInterval = clampRead(header.regionId & 0xFFFF, 0, 600);
    // A zero target means the governor is off, so its minimum and window take the struct defaults
    // whatever the wire says.
    if (control.rate.targetKbps == 0) {
        control.rate.minBitrateKbps = 1500;
        control.rate.windowMs = 10000;
    } else {
        control.rate.minBitrateKbps = clampRead((header.height >> 16) & 0x3FFF, 500, 12000);
        std::uint64_t window = (header.regionId >> 16) & 0x3FF;
        // A window of 20 or less, including zero, gives 2000 ms. Larger values scale by 100 and
        // cap at 60000, so 100 gives 10000 and the field maximum 1023 gives 60000.
        control.rate.windowMs = window > 20 ? static_cast<int>(std::min<std::uint64_t>(window * 100, 60000)) : 2000;
    }
    std::uint64_t bits = header.timestampMs;
    control.keyframeNow = bits & 1;
    control.enabled = bits & 2;
    control.stop = bits & 4;
    control.boostHeadroom = bits & 8;
    control.ddzLandscape = bits & 16;
    // unpack masks from bit 8 up, so the flag bits in the same word do not disturb it.
    control.boost = BurstBoostSettings::unpack(bits);
    return control;
}

Bytes encodeVideoSampleHead(std::uint32_t width, std::uint32_t height, std::uint64_t timestampMs,
                            const VideoSampleHeader& sample, std::size_t accessUnitBytes) {
    // The length counts the 16-byte sample header too, so a 1000-byte access unit gives 1016.
    // regionId is zero for samples.
    const PacketHeader header{PacketKind::videoSample, 0, width, height, timestampMs,
                              static_cast<std::uint32_t>(VideoSampleHeader::size + accessUnitBytes)};
    Bytes out = header.encoded();
    out.reserve(PacketHeader::size + VideoSampleHeader::size);
    const Bytes sampleBytes = sample.encoded();
    out.insert(out.end(), sampleBytes.begin(), sampleBytes.end());
    return out;
}

Bytes encodeVideoSample(std::uint32_t width, std::uint32_t height, std::uint64_t timestampMs,
                        const VideoSampleHeader& sample, ByteView accessUnit) {
    Bytes out = encodeVideoSampleHead(width, height, timestampMs, sample, accessUnit.size());
    out.insert(out.end(), accessUnit.begin(), accessUnit.end());
    return out;
}

}  // namespace tabloom
