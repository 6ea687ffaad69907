#include "platform/video/PixelTransfer.h"

#include <libyuv.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/video/PixelBufferPool.h"

namespace tabloom::plat {
namespace {

// Output rows scaled per step: the RGB intermediate stays a strip this tall
// instead of a whole frame, which keeps the capture process small. Even, so
// every strip starts on a chroma row.
constexpr int stripRows = 64;

}  // namespace

int PixelTransfer::convertFromBgra(const std::uint8_t* bgra, int bgraStride, PixelBuffer& destination,
                                   const PixelRegion& part) {
    const int width = part.width;
    const int rows = part.height;
    std::uint8_t* y = destination.plane(0) + static_cast<std::ptrdiff_t>(part.y) * destination.stride(0) + part.x;
    // Interleaved CbCr: chroma column x / 2 starts at byte x.
    std::uint8_t* uv = destination.plane(1) + static_cast<std::ptrdiff_t>(part.y / 2) * destination.stride(1) + part.x;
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

int PixelTransfer::scaleFromBgra(const PixelBuffer& source, PixelBuffer& destination, const PixelRegion& part) {
    const int dw = destination.width();
    const int dh = destination.height();
    const int stride = part.width * 4;
    scaled_.resize(static_cast<std::size_t>(stride) * stripRows);
    for (int top = part.y; top < part.y + part.height; top += stripRows) {
        const int rows = std::min(stripRows, part.y + part.height - top);
        // The clip is addressed inside a whole destination image: place that
        // image's origin so that pixel (part.x, top) lands on the strip's
        // first. The library adds the offset back before it writes.
        const auto offset = static_cast<std::uintptr_t>(top) * static_cast<std::uintptr_t>(stride) +
                            static_cast<std::uintptr_t>(part.x) * 4;
        auto* origin = reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(scaled_.data()) - offset);
        if (libyuv::ARGBScaleClip(source.plane(0), source.stride(0), source.width(), source.height(), origin, stride,
                                  dw, dh, part.x, top, part.width, rows, libyuv::kFilterBox) != 0)
            return PixelStatus::invalidArgument;
        if (int status = convertFromBgra(scaled_.data(), stride, destination, {part.x, top, part.width, rows});
            status != PixelStatus::ok)
            return status;
    }
    return PixelStatus::ok;
}

PixelRegion PixelTransfer::scaledRegion(const PixelRegion& region, int sourceWidth, int sourceHeight,
                                        int destinationWidth, int destinationHeight) {
    // [first, end) of source samples to the destination samples that read
    // them. The scaler reads at most a sample past either side of the
    // footprint of a destination sample; a margin of two more on both
    // sides keeps any of its filters inside. Edges land on multiples of
    // `align` (or the picture's edge).
    auto span = [](int first, int end, int sourceSize, int destinationSize, int align) {
        int from = first;
        int to = end;
        if (sourceSize != destinationSize) {
            constexpr int margin = 3;
            const double ratio = static_cast<double>(sourceSize) / destinationSize;
            from = static_cast<int>(std::floor((first - margin) / ratio)) - 2;
            to = static_cast<int>(std::ceil((end + margin) / ratio)) + 2;
        }
        from = std::max(0, from) / align * align;
        to = std::min(destinationSize, (std::max(to, 0) + align - 1) / align * align);
        return std::pair{from, to};
    };
    // Rows on even edges, for whole chroma samples. Columns on the steps of
    // the library's vector code, whose last few samples of a row are
    // computed by plain code that rounds otherwise: the same samples must
    // be the last few of a row here as in the whole picture.
    const auto [left, right] = span(region.x, region.x + region.width, sourceWidth, destinationWidth, 32);
    const auto [top, bottom] = span(region.y, region.y + region.height, sourceHeight, destinationHeight, 2);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

int PixelTransfer::scaleRegions(const PixelBuffer& source, const PixelBuffer& previous, PixelBuffer& destination,
                                std::span<const PixelRegion> regions) {
    if (source.format() != PixelFormat::bgra || !isBiPlanar(destination.format()) ||
        previous.format() != destination.format() || previous.width() != destination.width() ||
        previous.height() != destination.height())
        return PixelStatus::invalidArgument;
    const int dw = destination.width();
    const int dh = destination.height();
    libyuv::CopyPlane(previous.plane(0), previous.stride(0), destination.plane(0), destination.stride(0), dw, dh);
    libyuv::CopyPlane(previous.plane(1), previous.stride(1), destination.plane(1), destination.stride(1),
                      (dw + 1) / 2 * 2, (dh + 1) / 2);
    const bool sameSize = source.width() == dw && source.height() == dh;
    for (const auto& region : regions) {
        const PixelRegion part = scaledRegion(region, source.width(), source.height(), dw, dh);
        if (part.empty()) continue;
        int status;
        if (sameSize) {
            status = convertFromBgra(source.plane(0) + static_cast<std::ptrdiff_t>(part.y) * source.stride(0) +
                                         static_cast<std::ptrdiff_t>(part.x) * 4,
                                     source.stride(0), destination, part);
        } else {
            status = scaleFromBgra(source, destination, part);
        }
        if (status != PixelStatus::ok) return status;
    }
    return PixelStatus::ok;
}

int PixelTransfer::scale(const PixelBuffer& source, PixelBuffer& destination) {
    if (!isBiPlanar(destination.format())) return PixelStatus::invalidArgument;
    const int dw = destination.width();
    const int dh = destination.height();
    const bool sameSize = source.width() == dw && source.height() == dh;

    if (source.format() == PixelFormat::bgra) {
        if (sameSize) return convertFromBgra(source.plane(0), source.stride(0), destination, {0, 0, dw, dh});
        // Scaling the RGB image first keeps the conversion at the smaller size.
        return scaleFromBgra(source, destination, {0, 0, dw, dh});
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
