/*
 * Follows a WebSocket client's incoming bytes as a state machine: the upgrade answer up to its
 * blank line, then each frame's header byte by byte and its payload in chunks. takeHeaderByte()
 * reads the frame's kind and length once its header is whole; endFrame() counts finished data
 * messages, records a close frame's code and reason, and resets for the next header.
 */
#include "platform/net/CloseFrameScanner.h"

#include <algorithm>

namespace tabloom::plat {

namespace {

constexpr std::uint32_t blankLine = 0x0D0A0D0A;  // "\r\n\r\n"

// Bytes of a frame header once its first two are known.
std::size_t headerLength(const std::array<std::uint8_t, 14>& header) {
    // Example: a second byte of 0xFE has short length 126 and the mask bit, so the header is 2 + 2
    // + 4 = 8 bytes.
    std::size_t length = 2;
    const auto shortLength = header[1] & 0x7F;
    if (shortLength == 126) length += 2;
    if (shortLength == 127) length += 8;
    if (header[1] & 0x80) length += 4;
    return length;
}

std::uint64_t payloadLength(const std::array<std::uint8_t, 14>& header) {
    const std::uint64_t shortLength = header[1] & 0x7F;
    if (shortLength < 126) return shortLength;
    const std::size_t bytes = shortLength == 126 ? 2 : 8;
    std::uint64_t length = 0;
    // Extended lengths are big-endian: 126 followed by 0x01 0x00 gives 256.
    for (std::size_t index = 0; index < bytes; ++index) length = (length << 8) | header[2 + index];
    return length;
}

}  // namespace

void CloseFrameScanner::feed(const std::uint8_t* data, std::size_t size) {
    const auto* end = data + size;
    while (data < end) {
        switch (stage_) {
            case Stage::upgradeAnswer:
                lastFour_ = (lastFour_ << 8) | *data++;
                if (lastFour_ == blankLine) stage_ = Stage::header;
                break;
            case Stage::header:
                takeHeaderByte(*data++);
                break;
            case Stage::payload: {
                // Takes what this chunk holds of the payload, so a frame may span many feed()
                // calls.
                const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, end - data));
                if (closeFrame_) {
                    // Control frames are short; the library fails a longer one by itself.
                    const auto kept = std::min(take, maxControlPayload - std::min(maxControlPayload, payload_.size()));
                    for (std::size_t index = 0; index < kept; ++index) {
                        // The mask key is the header's last four bytes; offset_ keeps its phase
                        // across chunks.
                        const auto mask = masked_ ? header_[headerSize_ - 4 + (offset_ + index) % 4] : 0;
                        payload_.push_back(static_cast<std::uint8_t>(data[index] ^ mask));
                    }
                }
                data += take;
                offset_ += take;
                remaining_ -= take;
                if (remaining_ == 0) endFrame();
                break;
            }
        }
    }
}

void CloseFrameScanner::takeHeaderByte(std::uint8_t byte) {
    header_[headerSize_++] = byte;
    // The full header length is known only from the second byte on.
    if (headerSize_ < 2 || headerSize_ < headerLength(header_)) return;
    closeFrame_ = (header_[0] & 0x0F) == closeOpcode;
    if ((header_[0] & 0x08) != 0) controlAfter_ = messagesEnded_;
    masked_ = (header_[1] & 0x80) != 0;
    remaining_ = payloadLength(header_);
    offset_ = 0;
    payload_.clear();
    stage_ = Stage::payload;
    // An empty payload would never enter the payload stage's loop, so the frame ends here.
    if (remaining_ == 0) endFrame();
}

void CloseFrameScanner::endFrame() {
    // Only a final frame that is not a control frame ends a data message, so a fragmented message
    // counts once.
    const bool dataMessageEnds = (header_[0] & 0x80) != 0 && (header_[0] & 0x08) == 0;
    if (dataMessageEnds) ++messagesEnded_;
    if (closeFrame_) {
        Close close;
        if (payload_.size() >= 2) {
            // Bytes 0x03 0xE8 give code 1000; a payload shorter than two bytes leaves 1005.
            close.code = (payload_[0] << 8) | payload_[1];
            close.reason.assign(payload_.begin() + 2, payload_.end());
        }
        lastClose_ = std::move(close);
    }
    headerSize_ = 0;
    closeFrame_ = false;
    payload_.clear();
    stage_ = Stage::header;
}

}  // namespace tabloom::plat
