#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/Bytes.h"

namespace tabloom::plat {

// Follows the bytes a WebSocket client reads (the upgrade answer, then the
// server's frames) and keeps the last close frame as it was sent. The
// WebSocket library refuses a close whose reason is not UTF-8 without saying
// its code; the code still decides what the client does next.
class CloseFrameScanner {
public:
    struct Close {
        int code = 1005;  // no status code in the frame
        Bytes reason;
        bool operator==(const Close&) const = default;
    };

    void feed(const std::uint8_t* data, std::size_t size);
    const std::optional<Close>& lastClose() const { return lastClose_; }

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
};

}  // namespace tabloom::plat
