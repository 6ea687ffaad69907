#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/video/PixelBuffer.h"

namespace tabloom::plat {

// Layout in memory of the pixels a PipeWire video stream sends. The 32-bit
// orders name their bytes (the fourth, alpha or padding, is not shown); rgb
// and bgr are 24-bit; nv12 (Y, then interleaved CbCr), i420 (Y, Cb, Cr) and
// yuy2 (Y0 Cb Y1 Cr) are Y'CbCr; gray8 is one byte of luma a pixel.
enum class SharedPixelOrder { bgrx, rgbx, xrgb, xbgr, rgb, bgr, nv12, i420, yuy2, gray8 };

// The part of a frame to show, in pixels of the frame.
struct FrameRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A plane of a planar layout that came in memory of its own.
struct SharedPlane {
    const std::uint8_t* data = nullptr;
    std::size_t bytes = 0;
    int stride = 0;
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
    // The chroma planes of nv12 (one) and i420 (two) where they came apart;
    // without them they follow the luma in `data`, as one block holds them:
    // nv12's rows as long as the luma's, i420's half as long.
    std::array<SharedPlane, 2> chroma{};
    // Y'CbCr over the full 0-255 range rather than the video range, and the
    // matrix (as H.273 numbers it) the samples were made with.
    bool fullRange = false;
    int matrix = ColorCode::bt601;
};

// Bytes a pixel takes in the first plane (a YUY2 pair counts 4 for 2).
int bytesPerPixel(SharedPixelOrder order);

// The buffer format a frame is copied into: BGRA for the RGB layouts, 4:2:0
// bi-planar for the others (grey as full-range luma with neutral chroma).
PixelFormat copyFormat(const SharedFrame& frame);

// What of the frame is shown: the crop region where it is a non-empty part
// of the frame (moved to even pixels where chroma is shared), else the
// whole frame; nullopt when the frame's numbers do not fit its memory
// (stride below the width, rows past the end).
std::optional<FrameRegion> visibleRegion(const SharedFrame& frame);

// Copies the visible region into `out`, of copyFormat() and the region's
// size. False when the numbers do not fit or `out` is another buffer.
bool copyFrame(const SharedFrame& frame, PixelBuffer& out);
// The same for frames of 32-bit RGB into BGRA.
bool copyAsBgra(const SharedFrame& frame, PixelBuffer& out);

}  // namespace tabloom::plat
