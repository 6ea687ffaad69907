#pragma once

#include <cstdint>

#include "platform/video/PixelBuffer.h"

namespace tabloom::test {

// A frame of one colour (BGRA) or one luma value with neutral chroma (4:2:0).
plat::PixelBufferPtr solidFrame(int width, int height, plat::PixelFormat format, std::uint8_t value);

// Paints a size x size block at (x, y): white in BGRA, luma 255 in 4:2:0.
void markBlock(plat::PixelBuffer& buffer, int x, int y, int size);

// Luma (4:2:0) or green (BGRA) at a pixel.
std::uint8_t sampleAt(const plat::PixelBuffer& buffer, int x, int y);

// A well-mixed hash of `v`: noise for test pictures.
std::uint32_t mixBits(std::uint32_t v);

// Frame `index` of a busy moving pattern: textured blocks that move and
// change every frame, over a scrolling gradient, as a game screen in motion.
plat::PixelBufferPtr busyFrame(int width, int height, plat::PixelFormat format, int index);

// A desktop-like page `page` (4:2:0 full range): lines of small dark text on
// a light background, framed boxes and coloured bars, the hardest still
// picture for a low bitrate. Other pages hold other text, as a page scrolled
// by one screen does.
plat::PixelBufferPtr textScreen(int width, int height, int page);

}  // namespace tabloom::test
