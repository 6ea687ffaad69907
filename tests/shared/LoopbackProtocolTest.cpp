/*
 * Checks the loopback wire format: the fixed 32-byte big-endian packet header, the 16-byte video
 * sample header that follows it, the whole video sample packet, EncoderControl's packing of
 * encoder settings into a header's numeric fields, and port parsing. EncoderControl goes out
 * through header() and back through decode(). Each clamp case starts from a copy of the stopped
 * preset, so one case's fields never leak into the next.
 */
#include "shared/LoopbackProtocol.h"

#include <gtest/gtest.h>

namespace tabloom {
namespace {

// Builds expected byte strings from int literals, each cut to its low 8 bits, so characters and
// hex values can be mixed.
Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Packs the control into a header and reads it back, so the clamps of both directions apply.
EncoderControl roundTrip(const EncoderControl& control) { return EncoderControl::decode(control.header()); }

TEST(PacketHeader, EncodesBigEndianWithMagicAndZeroPadding) {
    // Layout traced from the bytes below: magic LPK2, kind 9 at offset 4, three zero padding
    // bytes, then regionId, width (1920 = 0x0780), height (886 = 0x0376), the 64-bit timestampMs
    // and payloadLength, all big-endian, 32 bytes in all.
    PacketHeader header{PacketKind::videoSample, 0x01020304, 1920, 886, 0x0102030405060708ull, 17};
    EXPECT_EQ(header.encoded(), bytes({'L', 'P', 'K', '2', 9, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0x07, 0x80, 0, 0, 0x03, 0x76,
                                       1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 17}));
    EXPECT_EQ(PacketHeader::decode(header.encoded()), header);
}

TEST(PacketHeader, DecodeRules) {
    Bytes good = PacketHeader{PacketKind::encoderControl, 1, 2, 3, 4, 0}.encoded();

    Bytes padded = good;
    // The comma operator writes all three padding bytes in one statement.
    padded[5] = 0xAA, padded[6] = 0xBB, padded[7] = 0xCC;
    EXPECT_TRUE(PacketHeader::decode(padded)) << "padding is not checked";

    Bytes kind10 = good;
    kind10[4] = 10;
    // Kind 10, encoderControl, decodes while 11 is refused.
    EXPECT_TRUE(PacketHeader::decode(kind10));
    Bytes kind11 = good;
    kind11[4] = 11;
    EXPECT_FALSE(PacketHeader::decode(kind11));

    Bytes badMagic = good;
    badMagic[3] = '1';
    EXPECT_FALSE(PacketHeader::decode(badMagic));

    // One byte short of the 32-byte header fails.
    EXPECT_FALSE(PacketHeader::decode(ByteView(good).first(31)));

    // Offsets count from the slice's first byte.
    Bytes shifted = bytes({0xFF, 0xFF, 0xFF});
    shifted.insert(shifted.end(), good.begin(), good.end());
    EXPECT_EQ(PacketHeader::decode(ByteView(shifted).subspan(3)), PacketHeader::decode(good));
}

TEST(VideoSampleHeader, RoundTripsAndNeedsSixteenBytes) {
    // The two flags combine to 3 in the last word; the timestamp fills the first 8 bytes and 77
    // the next 4, all big-endian.
    VideoSampleHeader header{1'700'000'000'123ull, 77, VideoSampleHeader::keyframeFlag | VideoSampleHeader::parameterSetsFlag};
    Bytes wire = header.encoded();
    EXPECT_EQ(wire, bytes({0, 0, 0x01, 0x8B, 0xCF, 0xE5, 0x68, 0x7B, 0, 0, 0, 77, 0, 0, 0, 3}));
    EXPECT_EQ(VideoSampleHeader::decode(wire), header);
    // Fifteen bytes, one short, fail.
    EXPECT_FALSE(VideoSampleHeader::decode(ByteView(wire).first(15)));
}

TEST(VideoSample, PacketCarriesHeaderSampleHeadAndAccessUnit) {
    Bytes unit{0x42};
    Bytes packet = encodeVideoSample(640, 480, 99, VideoSampleHeader{5, 6, 1}, unit);
    // 32 header bytes, 16 sample-header bytes and the 1-byte unit make 49; payloadLength counts
    // only the 17 bytes after the header.
    ASSERT_EQ(packet.size(), 49u);
    auto header = PacketHeader::decode(packet);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->kind, PacketKind::videoSample);
    EXPECT_EQ(header->payloadLength, 17u);
    // The sample header starts right after the 32-byte packet header, and the access unit ends the
    // packet.
    EXPECT_EQ(VideoSampleHeader::decode(ByteView(packet).subspan(32)), (VideoSampleHeader{5, 6, 1}));
    EXPECT_EQ(packet.back(), 0x42);
}

TEST(EncoderControl, StoppedPresetPacksToItsWorkedExample) {
    // The stopped preset spreads over regionId, width, height and timestampMs with payloadLength
    // 0. For example, 100 << 16 puts 0x0064 in regionId's top half, and height holds 4000 (0x0FA0)
    // low and 1500 (0x05DC) high.
    PacketHeader header = EncoderControl::stopped.header();
    EXPECT_EQ(header.kind, PacketKind::encoderControl);
    EXPECT_EQ(header.regionId, 100u << 16);
    EXPECT_EQ(header.width, 8u);
    EXPECT_EQ(header.height, 4000u | 1500u << 16);
    // On the wire this is 0x0000787D1F406404: 15 << 43 and 125 << 32 give 0x787D in the upper
    // word, while 2000 << 18 = 0x1F400000, 100 << 8 = 0x6400 and 4 fill the lower.
    EXPECT_EQ(header.timestampMs, 4ull | 100ull << 8 | 2000ull << 18 | 125ull << 32 | 15ull << 43);
    EXPECT_EQ(header.payloadLength, 0u);
    EXPECT_EQ(header.encoded(), bytes({'L', 'P', 'K', '2', 10, 0, 0, 0,          //
                                       0x00, 0x64, 0x00, 0x00,                   // regionId
                                       0x00, 0x00, 0x00, 0x08,                   // width
                                       0x05, 0xDC, 0x0F, 0xA0,                   // height
                                       0x00, 0x00, 0x78, 0x7D, 0x1F, 0x40, 0x64, 0x04,  // timestampMs
                                       0, 0, 0, 0}));
    EXPECT_EQ(roundTrip(EncoderControl::stopped), EncoderControl::stopped);
}

TEST(EncoderControl, WriteAndReadClamps) {
    // Each case sets fields on the stopped preset and checks what survives header() and decode().
    struct Case {
        const char* name;
        void (*set)(EncoderControl&);
        void (*expect)(const EncoderControl&);
    };
    // Ranges the cases show: fps 1 to 30, bitrate 500 to 12000, keyframe interval 0 to 600, window
    // 2000 to 60000 (2550 comes back as 2500), floor at least 500, target 0 to 12000. A target of
    // 0 resets floor and window to 1500 and 10000 whatever was set. The boost fields keep to
    // 100–500, 250–10000, 50–1000 and 0–100.
    const Case cases[] = {
        {"fps 0", [](EncoderControl& c) { c.fps = 0; }, [](const EncoderControl& c) { EXPECT_EQ(c.fps, 1); }},
        {"fps 60", [](EncoderControl& c) { c.fps = 60; }, [](const EncoderControl& c) { EXPECT_EQ(c.fps, 30); }},
        {"bitrate 100", [](EncoderControl& c) { c.bitrateKbps = 100; },
         [](const EncoderControl& c) { EXPECT_EQ(c.bitrateKbps, 500); }},
        {"bitrate 50000", [](EncoderControl& c) { c.bitrateKbps = 50000; },
         [](const EncoderControl& c) { EXPECT_EQ(c.bitrateKbps, 12000); }},
        {"interval -5", [](EncoderControl& c) { c.keyframeInterval = -5; },
         [](const EncoderControl& c) { EXPECT_EQ(c.keyframeInterval, 0); }},
        {"interval 900", [](EncoderControl& c) { c.keyframeInterval = 900; },
         [](const EncoderControl& c) { EXPECT_EQ(c.keyframeInterval, 600); }},
        {"window 2550", [](EncoderControl& c) { c.rate = {3000, 1000, 2550}; },
         [](const EncoderControl& c) { EXPECT_EQ(c.rate, (RateGovernorSettings{3000, 1000, 2500})); }},
        {"window 500", [](EncoderControl& c) { c.rate = {3000, 1000, 500}; },
         [](const EncoderControl& c) { EXPECT_EQ(c.rate.windowMs, 2000); }},
        {"window 90000", [](EncoderControl& c) { c.rate = {3000, 1000, 90000}; },
         [](const EncoderControl& c) { EXPECT_EQ(c.rate.windowMs, 60000); }},
        {"floor 300", [](EncoderControl& c) { c.rate = {3000, 300, 10000}; },
         [](const EncoderControl& c) { EXPECT_EQ(c.rate.minBitrateKbps, 500); }},
        {"target 0 resets floor and window", [](EncoderControl& c) { c.rate = {0, 800, 30000}; },
         [](const EncoderControl& c) { EXPECT_EQ(c.rate, (RateGovernorSettings{0, 1500, 10000})); }},
        {"target -7", [](EncoderControl& c) { c.rate = {-7, 800, 30000}; },
         [](const EncoderControl& c) { EXPECT_EQ(c.rate.targetKbps, 0); }},
        {"target 20000", [](EncoderControl& c) { c.rate = {20000, 800, 30000}; },
         [](const EncoderControl& c) { EXPECT_EQ(c.rate, (RateGovernorSettings{12000, 800, 30000})); }},
        {"boost low", [](EncoderControl& c) { c.boost = {50, 10, 10, 0}; },
         [](const EncoderControl& c) { EXPECT_EQ(c.boost, (BurstBoostSettings{100, 250, 50, 0})); }},
        {"boost high", [](EncoderControl& c) { c.boost = {900, 20000, 5000, 300}; },
         [](const EncoderControl& c) { EXPECT_EQ(c.boost, (BurstBoostSettings{500, 10000, 1000, 100})); }},
        {"all flags", [](EncoderControl& c) { c.keyframeNow = c.enabled = c.boostHeadroom = c.ddzLandscape = true; c.stop = false; },
         [](const EncoderControl& c) {
             EXPECT_TRUE(c.keyframeNow && c.enabled && c.boostHeadroom && c.ddzLandscape);
             EXPECT_FALSE(c.stop);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EncoderControl control = EncoderControl::stopped;
        test.set(control);
        EncoderControl copy = control;
        test.expect(roundTrip(control));
        // Compared after the round trip, so a header() that clamped the original in place would
        // fail here.
        EXPECT_EQ(control, copy) << "packing works on a copy";
    }
}

TEST(EncoderControl, KeyframeNowSetsOnlyBitZero) {
    EncoderControl control = EncoderControl::stopped;
    control.enabled = true;
    control.stop = false;
    control.rate = {3000, 1000, 15000};
    PacketHeader without = control.header();
    control.keyframeNow = true;
    PacketHeader with = control.header();
    // keyframeNow is bit 0 of timestampMs; every other header field and bit stays equal.
    EXPECT_EQ(with.timestampMs, without.timestampMs | 1);
    with.timestampMs = without.timestampMs;
    EXPECT_EQ(with, without);
}

TEST(EncoderControl, ForeignHeaderReadsWithinRanges) {
    // A sender that is not ours: every field all ones, reserved bits set, percent 0.
    PacketHeader header{PacketKind::encoderControl, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, ~(0x3FFull << 8), 0};
    EncoderControl control = EncoderControl::decode(header);
    // Out-of-range fields clamp to the tops of their ranges instead of being refused.
    EXPECT_EQ(control.fps, 30);
    EXPECT_EQ(control.rate, (RateGovernorSettings{12000, 12000, 60000}));
    EXPECT_EQ(control.bitrateKbps, 12000);
    EXPECT_EQ(control.keyframeInterval, 600);
    EXPECT_EQ(control.boost, BurstBoostSettings{}) << "percent 0 gives the whole default boost";
    header.timestampMs = 200ull << 8;  // percent 200, everything else 0
    // Percent 200 is kept, while the other three boost values, read as 0, rise to 250, 50 and 0,
    // the lows of their ranges.
    EXPECT_EQ(EncoderControl::decode(header).boost, (BurstBoostSettings{200, 250, 50, 0}));
}

TEST(Loopback, PortParsing) {
    struct Case {
        std::string text;
        std::optional<std::uint16_t> port;
    };
    // Accepted: decimal with an optional leading + and any leading zeros, from 1 to 65535.
    // Rejected: whitespace, a minus sign, other characters, 0 and anything past 65535. The last
    // text is 2^64 written before 65535, so a 64-bit total that wrapped would land on 65535; it
    // must fail as overflow.
    const Case cases[] = {{"47391", 47391}, {"+80", 80},   {"1", 1},       {"65535", 65535}, {"0", std::nullopt},
                          {"65536", std::nullopt},         {"", std::nullopt}, {"+", std::nullopt},
                          {" 80", std::nullopt},           {"80 ", std::nullopt}, {"-1", std::nullopt},
                          {"8a", std::nullopt},            {"99999999999999999999", std::nullopt},
                          {"00000000000047391", 47391},    {"+0000000000080", 80},
                          {"000000000000000000000000", std::nullopt},
                          {"1844674407370955161665535", std::nullopt}};
    // The quotes around the text make leading and trailing spaces visible in a failure.
    for (const Case& test : cases) EXPECT_EQ(Loopback::parsePort(test.text), test.port) << "'" << test.text << "'";
}

}  // namespace
}  // namespace tabloom
