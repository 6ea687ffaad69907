#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <variant>

#include "platform/base/Bytes.h"
#include "shared/LoopbackProtocol.h"

namespace tabloom {

// The receiving side of the loopback packet stream as a state machine that
// is fed bytes, so that the socket loop and tests drive the same code. The
// caller reads into space() and reports how much arrived with commit().
class LoopbackPacketReader {
public:
    static constexpr std::uint32_t maxVideoPayload = PacketHeader::maxAccessUnitBytes + VideoSampleHeader::size;
    static constexpr std::uint32_t maxOtherPayload = 32 * 1024 * 1024;

    struct VideoSample {
        PacketHeader header;
        VideoSampleHeader sample;
        // The access unit, in the very buffer the bytes were read into.
        SharedBytes accessUnit;
    };
    // A video payload of 16 bytes or less: dropped, reading goes on.
    struct ShortSample {
        std::uint32_t payloadLength = 0;
    };
    // A complete packet of another kind: skipped, reading goes on.
    struct OtherPacket {
        PacketKind kind;
    };
    // The stream cannot go on after these two.
    struct BadHeader {};
    struct BadLength {
        PacketKind kind;
        std::uint32_t length = 0;
    };
    using Event = std::variant<std::monostate, VideoSample, ShortSample, OtherPacket, BadHeader, BadLength>;

    // Where the next bytes go: never more than the piece being read still
    // lacks, so a read never takes bytes of the next packet. Empty once the
    // stream has failed.
    std::span<std::uint8_t> space();
    // `count` bytes (at most space().size()) were written at the start of space().
    Event commit(std::size_t count);
    bool failed() const { return stage_ == Stage::failed; }

    // Feeds a chunk of stream through space()/commit(), calling `onEvent`
    // for each event; stops at a fatal one. Returns the bytes consumed.
    template <class OnEvent>
    std::size_t feed(ByteView bytes, OnEvent&& onEvent);

private:
    enum class Stage { header, sampleHead, body, skip, failed };

    Event finishHeader();
    void expect(Stage stage, std::size_t length);

    Stage stage_ = Stage::header;
    std::size_t filled_ = 0;
    std::size_t wanted_ = PacketHeader::size;
    PacketHeader header_;
    VideoSampleHeader sample_;
    std::array<std::uint8_t, PacketHeader::size> small_{};
    std::shared_ptr<Bytes> body_;
    Bytes scratch_;
};

template <class OnEvent>
std::size_t LoopbackPacketReader::feed(ByteView bytes, OnEvent&& onEvent) {
    std::size_t used = 0;
    while (used < bytes.size() && !failed()) {
        std::span<std::uint8_t> into = space();
        std::size_t count = std::min(into.size(), bytes.size() - used);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(used), count, into.begin());
        used += count;
        Event event = commit(count);
        if (!std::holds_alternative<std::monostate>(event)) onEvent(std::move(event));
    }
    return used;
}

}  // namespace tabloom
