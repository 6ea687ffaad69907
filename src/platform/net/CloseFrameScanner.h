#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/base/Bytes.h"

namespace tabloom::plat {

// Follows the bytes a WebSocket client reads (the upgrade answer, then the
// server's frames) and keeps the last close frame as it was sent. The
// WebSocket library refuses a close whose reason is not UTF-8 without saying
// its code; the code still decides what the client does next. It also
// counts the data messages read whole, so the client knows when the next one
// can be taken without waiting for the socket.
class CloseFrameScanner {
public:
    struct Close {
        int code = 1005;  // no status code in the frame
        Bytes reason;
        bool operator==(const Close&) const = default;
    };

    void feed(const std::uint8_t* data, std::size_t size);
    const std::optional<Close>& lastClose() const { return lastClose_; }
    // Whether data message number `taken` (from 0) has been read whole with
    // no control frame since the end of the one before it: a reader that has
    // taken `taken` messages finds the next one complete, and nothing else
    // before it.
    bool nextMessageWhole(std::uint64_t taken) const {
        return messagesEnded_ > taken && (!controlAfter_ || *controlAfter_ < taken);
    }

private:
    enum class Stage { upgradeAnswer, header, payload };
    static constexpr std::uint8_t closeOpcode = 0x8;
    static constexpr std::size_t maxControlPayload = 125;

    void takeHeaderByte(std::uint8_t byte);
    void endFrame();

    Stage stage_ = Stage::upgradeAnswer;
    std::uint32_t lastFour_ = 0;  // of the upgrade answer, to find its blank line
    std::array<std::uint8_t, 14> header_{};
    std::size_t headerSize_ = 0;
    std::uint64_t remaining_ = 0;
    std::uint64_t offset_ = 0;
    bool closeFrame_ = false;
    bool masked_ = false;
    Bytes payload_;
    std::optional<Close> lastClose_;
    std::uint64_t messagesEnded_ = 0;
    // How many data messages had ended when the newest control frame began.
    std::optional<std::uint64_t> controlAfter_;
};

}  // namespace tabloom::plat
