/*
 * Draws a synthetic BGRA screen into caller memory: horizontal colour bands offset by a frame
 * counter, and a white square stepping diagonally. format() reports the constructor's size, or
 * nothing when that size is empty. capture() draws one frame and advances the counter only when it
 * succeeds.
 */
#include "platform/capture/TestPatternSource.h"

#include <algorithm>
#include <cstring>

namespace tabloom::plat {

TestPatternSource::TestPatternSource(int width, int height, std::uint32_t orientation)
    : format_{width, height, orientation} {}

std::optional<ScreenFormat> TestPatternSource::format() {
    if (format_.width < 1 || format_.height < 1) {
        return std::nullopt;
    }
    return format_;
}

bool TestPatternSource::capture(std::uint8_t* pixels, std::size_t stride) {
    const int width = format_.width;
    const int height = format_.height;
    if (width < 1 || height < 1 || pixels == nullptr || stride < static_cast<std::size_t>(width) * 4) {
        return false;
    }
    // step cycles through 0..1023, so the motion repeats every 1024 frames.
    const auto step = static_cast<int>(frame_ % 1024);
    // Bands are a 32nd of the height but at least 8 rows: height 1080 gives 33.
    const int band = std::max(8, height / 32);
    for (int y = 0; y < height; ++y) {
        // One colour per band: cheap to draw, easy to compress, and it scrolls.
        const int index = (y + step * 4) / band;
        // Each channel stays within 40..239.
        const auto b = static_cast<std::uint8_t>(40 + (index * 53) % 200);
        const auto g = static_cast<std::uint8_t>(40 + (index * 97) % 200);
        const auto r = static_cast<std::uint8_t>(40 + (index * 31) % 200);
        std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        const std::uint8_t px[4] = {b, g, r, 0xFF};
        for (int x = 0; x < width; ++x) {
            std::memcpy(row + static_cast<std::size_t>(x) * 4, px, 4);
        }
    }
    // A white box travelling diagonally.
    const int box = std::max(4, std::min(width, height) / 8);
    // Skipped when the screen is smaller than the minimum 4-pixel box.
    if (box <= width && box <= height) {
        // Taking the position modulo the free span keeps the box inside: width 1920 and box 135
        // give x0 in 0..1785.
        const int x0 = (step * 7) % (width - box + 1);
        const int y0 = (step * 11) % (height - box + 1);
        for (int y = y0; y < y0 + box; ++y) {
            std::memset(pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0) * 4, 0xFF,
                        static_cast<std::size_t>(box) * 4);
        }
    }
    ++frame_;
    return true;
}

std::string TestPatternSource::describe() const {
    return "test pattern " + std::to_string(format_.width) + "x" + std::to_string(format_.height) +
           " orientation " + std::to_string(format_.orientation);
}

}  // namespace tabloom::plat
