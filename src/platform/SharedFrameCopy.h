#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/PixelBuffer.h"

namespace tabloom::plat {

// Byte order in memory of the 32-bit pixels a PipeWire video stream sends;
// the fourth byte (alpha or padding) is not shown.
enum class SharedPixelOrder { bgrx, rgbx, xrgb, xbgr };

// The part of a frame to show, in pixels of the frame.
struct FrameRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A frame in memory as a stream delivered it: `bytes` readable from `data`,
// rows `stride` bytes apart (a padded stride is wider than the picture).
struct SharedFrame {
    const std::uint8_t* data = nullptr;
    std::size_t bytes = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    SharedPixelOrder order = SharedPixelOrder::bgrx;
    // The stream's crop region, when it sent one.
    std::optional<FrameRegion> crop;
};

// What of the frame is shown: the crop region where it is a non-empty part
// of the frame, else the whole frame; nullopt when the frame's numbers do
// not fit its memory (stride below the width, rows past the end).
std::optional<FrameRegion> visibleRegion(const SharedFrame& frame);

// Copies the visible region into `out` (BGRA of the region's size). False
// when the numbers do not fit or `out` has another size.
bool copyAsBgra(const SharedFrame& frame, PixelBuffer& out);

}  // namespace tabloom::plat
