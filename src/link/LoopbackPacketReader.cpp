#include "link/LoopbackPacketReader.h"

#include <algorithm>

namespace tabloom {
namespace {

// Skipped payloads pass through a bounded scratch buffer, not one of their full size.
constexpr std::size_t scratchSize = 64 * 1024;

}  // namespace

std::span<std::uint8_t> LoopbackPacketReader::space() {
    std::size_t missing = wanted_ - filled_;
    switch (part_) {
        case Part::header:
        case Part::sampleHead: return std::span(small_).subspan(filled_, missing);
        case Part::body: return std::span(*body_).subspan(filled_, missing);
        case Part::skip:
            if (scratch_.empty()) scratch_.resize(scratchSize);
            return std::span(scratch_).first(std::min(missing, scratch_.size()));
        case Part::failed: break;
    }
    return {};
}

void LoopbackPacketReader::expect(Part part, std::size_t length) {
    part_ = part;
    filled_ = 0;
    wanted_ = length;
}

LoopbackPacketReader::Event LoopbackPacketReader::commit(std::size_t count) {
    if (failed()) return std::monostate{};
    filled_ += std::min(count, wanted_ - filled_);
    if (filled_ < wanted_) return std::monostate{};

    switch (part_) {
        case Part::header: return finishHeader();
        case Part::sampleHead: {
            if (header_.payloadLength <= VideoSampleHeader::size) {
                expect(Part::header, PacketHeader::size);
                return ShortSample{header_.payloadLength};
            }
            sample_ = *VideoSampleHeader::decode(ByteView(small_).first(VideoSampleHeader::size));
            body_ = std::make_shared<Bytes>(header_.payloadLength - VideoSampleHeader::size);
            expect(Part::body, body_->size());
            return std::monostate{};
        }
        case Part::body: {
            VideoSample event{header_, sample_, std::move(body_)};
            expect(Part::header, PacketHeader::size);
            return event;
        }
        case Part::skip: {
            expect(Part::header, PacketHeader::size);
            return OtherPacket{header_.kind};
        }
        case Part::failed: break;
    }
    return std::monostate{};
}

LoopbackPacketReader::Event LoopbackPacketReader::finishHeader() {
    auto header = PacketHeader::decode(small_);
    if (!header) {
        expect(Part::failed, 0);
        return BadHeader{};
    }
    header_ = *header;
    std::uint32_t limit = header_.kind == PacketKind::videoSample ? maxVideoPayload : maxOtherPayload;
    if (header_.payloadLength == 0 || header_.payloadLength > limit) {
        expect(Part::failed, 0);
        return BadLength{header_.kind, header_.payloadLength};
    }
    if (header_.kind == PacketKind::videoSample)
        expect(Part::sampleHead, std::min<std::size_t>(header_.payloadLength, VideoSampleHeader::size));
    else
        expect(Part::skip, header_.payloadLength);
    return std::monostate{};
}

}  // namespace tabloom
