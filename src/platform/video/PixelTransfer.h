#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/video/PixelBuffer.h"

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

    // As scale() from BGRA, but only where `regions` of the source (in its
    // pixels) reach: the rest of `destination` is copied from `previous`,
    // what scale() made of the picture before, which differs from `source`
    // only inside `regions`. The result is the same, byte for byte, as
    // scale() of the whole source. Returns a PixelStatus.
    int scaleRegions(const PixelBuffer& source, const PixelBuffer& previous, PixelBuffer& destination,
                     std::span<const PixelRegion> regions);
    // The part of a `destination`-sized picture that scaling a `source`-sized
    // one reads `region` of the source for: rows on even edges, so that whole
    // chroma samples are redone, columns on the pixel library's steps.
    static PixelRegion scaledRegion(const PixelRegion& region, int sourceWidth, int sourceHeight, int destinationWidth,
                                    int destinationHeight);

    // Renders `source` turned upright for an EXIF orientation: 6 turns it 90
    // degrees clockwise, 8 90 degrees counter-clockwise, 3 by 180 degrees.
    // Both buffers share a format; the destination must have the turned size
    // or less (odd edges are cut off). Returns a PixelStatus.
    int rotate(const PixelBuffer& source, PixelBuffer& destination, std::uint32_t exifOrientation);

    // Frees the scratch memory.
    void clearCaches();

private:
    // Converts `part.height` rows of `part.width` BGRA pixels into `part` of
    // the destination (at even coordinates).
    int convertFromBgra(const std::uint8_t* bgra, int bgraStride, PixelBuffer& destination, const PixelRegion& part);
    // Scales the source into `part` of the destination.
    int scaleFromBgra(const PixelBuffer& source, PixelBuffer& destination, const PixelRegion& part);

    std::vector<std::uint8_t> scaled_;  // one strip of scaled BGRA
    std::vector<std::uint8_t> chroma_;
};

}  // namespace tabloom::plat
