/*
 * Builds video messages from synthetic loopback samples and checks their wire form: a 36-byte
 * header followed by the access unit, which the message shares by pointer instead of copying.
 * joined rebuilds what a sender writes, header bytes then payload, so whole buffers can be
 * compared.
 */
#include "link/VideoMessage.h"

#include <gtest/gtest.h>

namespace tabloom {
namespace {

// What goes on the wire: the header, then the shared payload.
Bytes joined(const VideoMessage& message) {
    auto head = message.header.encoded();
    Bytes out;
    // size() covers header and payload, so one reservation serves both inserts.
    out.reserve(message.size());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), message.payload->begin(), message.payload->end());
    return out;
}

LoopbackVideoSample sample(std::size_t length, std::int64_t width = 720, std::int64_t height = 960,
                           std::uint32_t flags = 3) {
    LoopbackVideoSample s;
    s.width = width;
    s.height = height;
    s.ptsMs = 500;
    s.header = VideoSampleHeader{900, 7, flags};
    Bytes unit(length);
    // Each byte is its index times 31, truncated, so a shifted or reordered payload would not
    // compare equal.
    for (std::size_t i = 0; i < length; ++i) unit[i] = static_cast<std::uint8_t>(i * 31);
    s.annexB = std::make_shared<const Bytes>(std::move(unit));
    return s;
}

TEST(VideoMessage, GoldenHeaderAndSharedPayload) {
    LoopbackVideoSample s = sample(1000);
    auto message = VideoMessage::frame(s, 7);
    ASSERT_TRUE(message);
    // 36 header bytes plus the 1000-byte access unit.
    EXPECT_EQ(message->size(), 1036u);
    EXPECT_EQ(message->payload.get(), s.annexB.get()) << "the access unit is shared, not copied";
    Bytes expected = {0x54, 0x42, 0x56, 0x31, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xF4, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x03, 0x84, 0x02, 0xD0, 0x03, 0xC0, 0x00, 0x00, 0x03, 0xE8};
    Bytes wire = joined(*message);
    ASSERT_EQ(wire.size(), 1036u);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 36), expected);
    EXPECT_TRUE(std::equal(wire.begin() + 36, wire.end(), s.annexB->begin()));
}

TEST(VideoMessage, HighFlagBitsNeverReachTheMessage) {
    // Only the lowest two flag bits are kept: 0xFFFFFFFD reaches byte 5 as 0x01, and 0xFF as 0x03.
    auto message = VideoMessage::frame(sample(10, 1, 1, 0xFFFFFFFD), 1);
    ASSERT_TRUE(message);
    EXPECT_EQ(joined(*message)[5], 0x01);
    VideoMessageHeader header;
    header.flags = 0xFF;
    EXPECT_EQ(header.encoded()[5], 0x03);
}

TEST(VideoMessage, ValidityRule) {
    struct Case {
        const char* name;
        std::size_t length;
        std::int64_t width, height;
        bool valid;
    } cases[] = {
        {"empty keyframe", 0, 720, 960, false},
        {"one byte", 1, 720, 960, true},
        {"exactly 8 MiB", 8 * 1024 * 1024, 720, 960, true},
        {"8 MiB + 1", 8 * 1024 * 1024 + 1, 720, 960, false},
        {"width 65535", 10, 65535, 960, true},
        {"width 65536", 10, 65536, 960, false},
        {"height 65536", 10, 720, 65536, false},
        {"negative width", 10, -1, 960, false},
        {"zero sides", 10, 0, 0, true},
    };
    // A sample is valid only with a non-null, non-empty access unit of at most 8 MiB and with
    // width and height each in 0..65535. frame yields a message exactly when isValid accepts the
    // sample.
    for (const Case& c : cases) {
        LoopbackVideoSample s = sample(c.length, c.width, c.height);
        EXPECT_EQ(VideoMessage::isValid(s), c.valid) << c.name;
        EXPECT_EQ(VideoMessage::frame(s, 1).has_value(), c.valid) << c.name;
    }
    LoopbackVideoSample none = sample(1);
    none.annexB = nullptr;
    EXPECT_FALSE(VideoMessage::isValid(none));
}

}  // namespace
}  // namespace tabloom
