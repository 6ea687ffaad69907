#include "link/LoopbackPacketReader.h"

#include <gtest/gtest.h>

namespace tabloom {
namespace {

using R = LoopbackPacketReader;

Bytes stream() {
    Bytes out;
    auto add = [&](const Bytes& packet) { out.insert(out.end(), packet.begin(), packet.end()); };
    add(encodeVideoSample(640, 480, 7, VideoSampleHeader{1, 2, 1}, Bytes(100, 0x11)));
    Bytes other = PacketHeader{PacketKind::captureProfile, 0, 0, 0, 0, 70000}.encoded();
    other.resize(other.size() + 70000, 0x22);  // longer than the skip buffer
    add(other);
    add(encodeVideoSample(1, 1, 8, VideoSampleHeader{3, 4, 0}, Bytes{}));  // payload of 16 bytes
    add(encodeVideoSample(2, 2, 9, VideoSampleHeader{5, 6, 2}, Bytes(3, 0x33)));
    return out;
}

std::vector<std::string> describe(const std::vector<R::Event>& events) {
    std::vector<std::string> out;
    for (const auto& event : events) {
        if (auto* v = std::get_if<R::VideoSample>(&event))
            out.push_back("video seq=" + std::to_string(v->sample.seq) + " size=" + std::to_string(v->accessUnit->size()));
        else if (auto* s = std::get_if<R::ShortSample>(&event))
            out.push_back("short " + std::to_string(s->payloadLength));
        else if (auto* o = std::get_if<R::OtherPacket>(&event))
            out.push_back("other " + std::to_string(static_cast<int>(o->kind)));
        else if (std::holds_alternative<R::BadHeader>(event))
            out.push_back("bad header");
        else if (auto* b = std::get_if<R::BadLength>(&event))
            out.push_back("bad length " + std::to_string(b->length));
    }
    return out;
}

TEST(LoopbackPacketReader, SameEventsWhateverTheChunking) {
    const std::vector<std::string> expected = {"video seq=2 size=100", "other 3", "short 16", "video seq=6 size=3"};
    Bytes bytes = stream();
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{31}, std::size_t{4096}, bytes.size()}) {
        SCOPED_TRACE(chunk);
        R reader;
        std::vector<R::Event> events;
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            ByteView piece = ByteView(bytes).subspan(at, std::min(chunk, bytes.size() - at));
            EXPECT_EQ(reader.feed(piece, [&](R::Event e) { events.push_back(std::move(e)); }), piece.size());
        }
        EXPECT_EQ(describe(events), expected);
    }
}

TEST(LoopbackPacketReader, NeverAsksBeyondThePartAndReadsInPlace) {
    Bytes packet = encodeVideoSample(640, 480, 7, VideoSampleHeader{1, 2, 1}, Bytes(1000, 0x11));
    R reader;
    EXPECT_EQ(reader.space().size(), 32u);
    std::copy_n(packet.begin(), 32, reader.space().begin());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(reader.commit(32)));
    EXPECT_EQ(reader.space().size(), 16u);
    std::copy_n(packet.begin() + 32, 16, reader.space().begin());
    reader.commit(16);
    auto body = reader.space();
    ASSERT_EQ(body.size(), 1000u);
    std::copy_n(packet.begin() + 48, 1000, body.begin());
    auto event = reader.commit(1000);
    auto* sample = std::get_if<R::VideoSample>(&event);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->accessUnit->data(), body.data()) << "the access unit is the buffer the bytes went into";
    EXPECT_EQ(sample->header.width, 640u);
    EXPECT_EQ(reader.space().size(), 32u);
}

TEST(LoopbackPacketReader, FatalEventsStopTheStream) {
    Bytes zero = PacketHeader{PacketKind::videoSample, 0, 0, 0, 0, 0}.encoded();
    R reader;
    std::vector<R::Event> events;
    Bytes twice = zero;
    twice.insert(twice.end(), zero.begin(), zero.end());
    EXPECT_EQ(reader.feed(twice, [&](R::Event e) { events.push_back(std::move(e)); }), 32u);
    EXPECT_EQ(describe(events), std::vector<std::string>{"bad length 0"});
    EXPECT_TRUE(reader.failed());
    EXPECT_TRUE(reader.space().empty());
}

}  // namespace
}  // namespace tabloom
