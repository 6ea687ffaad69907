/*
 * Each stage has a wanted length and a fill count: space() hands out the unfilled tail of that
 * stage's buffer, and commit() advances the count and, once the stage is full, moves to the next
 * stage, returning any event. The header and the video sample head both fill small_, an access
 * unit fills a freshly allocated shared buffer that leaves with the event, and packets of other
 * kinds drain through scratch_. The failed stage is terminal and wants nothing.
 */
#include "link/LoopbackPacketReader.h"

#include <algorithm>

namespace tabloom {
namespace {

// Skipped payloads pass through a bounded scratch buffer, not one of their full size.
constexpr std::size_t scratchSize = 64 * 1024;

}  // namespace

std::span<std::uint8_t> LoopbackPacketReader::space() {
    std::size_t missing = wanted_ - filled_;
    switch (stage_) {
        case Stage::header:
        case Stage::sampleHead: return std::span(small_).subspan(filled_, missing);
        case Stage::body: return std::span(*body_).subspan(filled_, missing);
        case Stage::skip:
            // The scratch buffer is allocated on the first skip and reused, so a payload of 100000
            // bytes is drained as 65536 bytes and then 34464.
            if (scratch_.empty()) scratch_.resize(scratchSize);
            return std::span(scratch_).first(std::min(missing, scratch_.size()));
        case Stage::failed: break;
    }
    return {};
}

void LoopbackPacketReader::expect(Stage stage, std::size_t length) {
    stage_ = stage;
    filled_ = 0;
    wanted_ = length;
}

LoopbackPacketReader::Event LoopbackPacketReader::commit(std::size_t count) {
    if (failed()) return std::monostate{};
    // The count is clamped to what is missing, so an oversized report cannot push filled_ past
    // wanted_; a partial fill returns no event.
    filled_ += std::min(count, wanted_ - filled_);
    if (filled_ < wanted_) return std::monostate{};

    switch (stage_) {
        case Stage::header: return finishHeader();
        case Stage::sampleHead: {
            // sampleHead wanted only min(payload, VideoSampleHeader::size) bytes, so a short
            // payload has been fully consumed by now; reading can go back to headers without
            // losing its place in the stream.
            if (header_.payloadLength <= VideoSampleHeader::size) {
                expect(Stage::header, PacketHeader::size);
                return ShortSample{header_.payloadLength};
            }
            sample_ = *VideoSampleHeader::decode(ByteView(small_).first(VideoSampleHeader::size));
            // The payload is larger than the sample header here, so the body is at least one byte.
            body_ = std::make_shared<Bytes>(header_.payloadLength - VideoSampleHeader::size);
            expect(Stage::body, body_->size());
            return std::monostate{};
        }
        case Stage::body: {
            // body_ is moved into the event, so the consumer owns this buffer and the next sample
            // gets a fresh one.
            VideoSample event{header_, sample_, std::move(body_)};
            expect(Stage::header, PacketHeader::size);
            return event;
        }
        case Stage::skip: {
            expect(Stage::header, PacketHeader::size);
            return OtherPacket{header_.kind};
        }
        case Stage::failed: break;
    }
    return std::monostate{};
}

LoopbackPacketReader::Event LoopbackPacketReader::finishHeader() {
    auto header = PacketHeader::decode(small_);
    if (!header) {
        expect(Stage::failed, 0);
        return BadHeader{};
    }
    header_ = *header;
    std::uint32_t limit = header_.kind == PacketKind::videoSample ? maxVideoPayload : maxOtherPayload;
    // A zero length is rejected, so every stage after a header wants at least one byte. The limit
    // depends on the kind: the largest access unit plus its sample header for video, and 32 MiB
    // for any other kind.
    if (header_.payloadLength == 0 || header_.payloadLength > limit) {
        expect(Stage::failed, 0);
        return BadLength{header_.kind, header_.payloadLength};
    }
    if (header_.kind == PacketKind::videoSample)
        expect(Stage::sampleHead, std::min<std::size_t>(header_.payloadLength, VideoSampleHeader::size));
    else
        expect(Stage::skip, header_.payloadLength);
    return std::monostate{};
}

}  // namespace tabloom
