#pragma once

#include <cstdint>
#include <vector>

#include "platform/PixelBuffer.h"

namespace tabloom::plat {

// Renders one buffer into another: scaling, RGB to 4:2:0 conversion and
// rotation. Keeps scratch memory between frames, so one instance serves one
// thread at a time.
class PixelTransfer {
public:
    // The matrix of every RGB to Y'CbCr conversion here (the pixel library
    // offers no other); buffers converted from BGRA are tagged with it.
    static constexpr int rgbConversionMatrix = ColorCode::bt601;

    // Scales `source` to the size of `destination`, converting BGRA to the
    // destination's 4:2:0 format. Y'CbCr sources must already be in the
    // destination's range. Returns a PixelStatus.
    int scale(const PixelBuffer& source, PixelBuffer& destination);

    // Renders `source` turned upright for an EXIF orientation: 6 turns it 90
    // degrees clockwise, 8 90 degrees counter-clockwise, 3 by 180 degrees.
    // Both buffers share a format; the destination must have the turned size
    // or less (odd edges are cut off). Returns a PixelStatus.
    int rotate(const PixelBuffer& source, PixelBuffer& destination, std::uint32_t exifOrientation);

    // Frees the scratch memory.
    void clearCaches();

private:
    // Converts `rows` rows of BGRA into the destination from row `firstRow`
    // (even) on.
    int convertFromBgra(const std::uint8_t* bgra, int bgraStride, PixelBuffer& destination, int firstRow, int rows);
    int scaleFromBgra(const PixelBuffer& source, PixelBuffer& destination);

    std::vector<std::uint8_t> scaled_;  // one strip of scaled BGRA
    std::vector<std::uint8_t> chroma_;
};

}  // namespace tabloom::plat
