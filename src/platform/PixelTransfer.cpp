#include "platform/PixelTransfer.h"

#include <libyuv.h>

#include <algorithm>
#include <cstddef>

#include "platform/PixelBufferPool.h"

namespace tabloom::plat {
namespace {

// Output rows scaled per step: the RGB intermediate stays a strip this tall
// instead of a whole frame, which keeps the capture process small. Even, so
// every strip starts on a chroma row.
constexpr int stripRows = 64;

}  // namespace

int PixelTransfer::convertFromBgra(const std::uint8_t* bgra, int bgraStride, PixelBuffer& destination, int firstRow,
                                   int rows) {
    const int width = destination.width();
    std::uint8_t* y = destination.plane(0) + static_cast<std::ptrdiff_t>(firstRow) * destination.stride(0);
    std::uint8_t* uv = destination.plane(1) + static_cast<std::ptrdiff_t>(firstRow / 2) * destination.stride(1);
    if (destination.format() == PixelFormat::yuv420v) {
        return libyuv::ARGBToNV12(bgra, bgraStride, y, destination.stride(0), uv, destination.stride(1), width,
                                  rows) == 0
                   ? PixelStatus::ok
                   : PixelStatus::invalidArgument;
    }
    // Full range: the library converts to planar 4:2:0, the chroma is then
    // interleaved into the destination.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (rows + 1) / 2;
    const std::size_t planeSize = static_cast<std::size_t>(chromaWidth) * static_cast<std::size_t>(chromaHeight);
    chroma_.resize(planeSize * 2);
    std::uint8_t* u = chroma_.data();
    std::uint8_t* v = chroma_.data() + planeSize;
    if (libyuv::ARGBToJ420(bgra, bgraStride, y, destination.stride(0), u, chromaWidth, v, chromaWidth, width, rows) !=
        0)
        return PixelStatus::invalidArgument;
    libyuv::MergeUVPlane(u, chromaWidth, v, chromaWidth, uv, destination.stride(1), chromaWidth, chromaHeight);
    return PixelStatus::ok;
}

int PixelTransfer::scaleFromBgra(const PixelBuffer& source, PixelBuffer& destination) {
    const int dw = destination.width();
    const int dh = destination.height();
    const int stride = dw * 4;
    scaled_.resize(static_cast<std::size_t>(stride) * stripRows);
    for (int top = 0; top < dh; top += stripRows) {
        const int rows = std::min(stripRows, dh - top);
        // The clip is addressed inside a whole destination image: place that
        // image's origin so that row `top` lands on the strip. The library
        // adds the offset back before it writes.
        auto* origin = reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(scaled_.data()) -
                                                       static_cast<std::uintptr_t>(top) * stride);
        if (libyuv::ARGBScaleClip(source.plane(0), source.stride(0), source.width(), source.height(), origin, stride,
                                  dw, dh, 0, top, dw, rows, libyuv::kFilterBox) != 0)
            return PixelStatus::invalidArgument;
        if (int status = convertFromBgra(scaled_.data(), stride, destination, top, rows); status != PixelStatus::ok)
            return status;
    }
    return PixelStatus::ok;
}

int PixelTransfer::scale(const PixelBuffer& source, PixelBuffer& destination) {
    if (!isBiPlanar(destination.format())) return PixelStatus::invalidArgument;
    const int dw = destination.width();
    const int dh = destination.height();
    const bool sameSize = source.width() == dw && source.height() == dh;

    if (source.format() == PixelFormat::bgra) {
        if (sameSize) return convertFromBgra(source.plane(0), source.stride(0), destination, 0, dh);
        // Scaling the RGB image first keeps the conversion at the smaller size.
        return scaleFromBgra(source, destination);
    }

    if (source.format() != destination.format()) return PixelStatus::invalidArgument;
    if (sameSize) {
        libyuv::CopyPlane(source.plane(0), source.stride(0), destination.plane(0), destination.stride(0), dw, dh);
        libyuv::CopyPlane(source.plane(1), source.stride(1), destination.plane(1), destination.stride(1),
                          (dw + 1) / 2 * 2, (dh + 1) / 2);
        return PixelStatus::ok;
    }
    return libyuv::NV12Scale(source.plane(0), source.stride(0), source.plane(1), source.stride(1), source.width(),
                             source.height(), destination.plane(0), destination.stride(0), destination.plane(1),
                             destination.stride(1), dw, dh, libyuv::kFilterBox) == 0
               ? PixelStatus::ok
               : PixelStatus::invalidArgument;
}

int PixelTransfer::rotate(const PixelBuffer& source, PixelBuffer& destination, std::uint32_t exifOrientation) {
    libyuv::RotationMode mode;
    bool quarter = true;
    switch (exifOrientation) {
        case 6: mode = libyuv::kRotate90; break;
        case 8: mode = libyuv::kRotate270; break;
        case 3:
            mode = libyuv::kRotate180;
            quarter = false;
            break;
        default: return PixelStatus::invalidArgument;
    }
    if (source.format() != destination.format()) return PixelStatus::invalidArgument;
    const int dw = destination.width();
    const int dh = destination.height();
    // The part of the source that lands in the destination.
    const int sw = quarter ? dh : dw;
    const int sh = quarter ? dw : dh;
    if (sw > source.width() || sh > source.height()) return PixelStatus::invalidArgument;

    if (source.format() == PixelFormat::bgra) {
        return libyuv::ARGBRotate(source.plane(0), source.stride(0), destination.plane(0), destination.stride(0), sw,
                                  sh, mode) == 0
                   ? PixelStatus::ok
                   : PixelStatus::invalidArgument;
    }
    // 4:2:0 needs even edges so that chroma and luma turn alike.
    if (sw % 2 != 0 || sh % 2 != 0) return PixelStatus::invalidArgument;
    if (libyuv::RotatePlane(source.plane(0), source.stride(0), destination.plane(0), destination.stride(0), sw, sh,
                            mode) != 0)
        return PixelStatus::invalidArgument;
    // Interleaved CbCr turns as one plane of 16-bit samples.
    return libyuv::RotatePlane_16(reinterpret_cast<const std::uint16_t*>(source.plane(1)), source.stride(1) / 2,
                                  reinterpret_cast<std::uint16_t*>(destination.plane(1)), destination.stride(1) / 2,
                                  sw / 2, sh / 2, mode) == 0
               ? PixelStatus::ok
               : PixelStatus::invalidArgument;
}

void PixelTransfer::clearCaches() {
    std::vector<std::uint8_t>().swap(scaled_);
    std::vector<std::uint8_t>().swap(chroma_);
}

}  // namespace tabloom::plat
