/*
 * Finds the part of a delivered 32-bit frame that should be shown and copies it into a BGRA pixel
 * buffer. visibleRegion first checks that the width, height and stride fit in the readable bytes,
 * then takes the stream's crop only when it lies wholly inside the frame. copyAsBgra relies on
 * that check when it points at the region's first byte, and it picks a libyuv conversion by the
 * frame's byte order.
 */
#include "platform/SharedFrameCopy.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

namespace tabloom::plat {

std::optional<FrameRegion> visibleRegion(const SharedFrame& frame) {
    if (!frame.data || frame.width < 1 || frame.height < 1 || frame.stride < frame.width * 4) return std::nullopt;
    // The last row needs only its pixels, not a full stride: width 100, stride 512, height 3 needs
    // 512*2 + 400 = 1424 bytes.
    const auto needed = static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height - 1) +
                        static_cast<std::size_t>(frame.width) * 4;
    if (needed > frame.bytes) return std::nullopt;
    FrameRegion whole{0, 0, frame.width, frame.height};
    if (!frame.crop) return whole;
    // The bounds tests subtract the crop size from the frame size instead of adding the crop's
    // offset and size, so no two ints are summed.
    const FrameRegion& crop = *frame.crop;
    // A region outside the frame or empty is not one the stream meant: the whole frame is shown.
    if (crop.x < 0 || crop.y < 0 || crop.width < 1 || crop.height < 1 || crop.x > frame.width - crop.width ||
        crop.y > frame.height - crop.height)
        return whole;
    return crop;
}

bool copyAsBgra(const SharedFrame& frame, PixelBuffer& out) {
    const auto region = visibleRegion(frame);
    if (!region || out.format() != PixelFormat::bgra || out.width() != region->width ||
        out.height() != region->height)
        return false;
    // The first byte is y strides down and x pixels across, computed in size_t: y 10, stride 7680,
    // x 20 gives 76880.
    const std::uint8_t* from = frame.data + static_cast<std::size_t>(region->y) * static_cast<std::size_t>(frame.stride) +
                               static_cast<std::size_t>(region->x) * 4;
    std::uint8_t* to = out.plane(0);
    const int toStride = out.stride(0);
    // libyuv names a pixel by its 32-bit word, lowest byte last: "ARGB" is
    // B, G, R, A in memory.
    switch (frame.order) {
        case SharedPixelOrder::bgrx:
            return libyuv::ARGBCopy(from, frame.stride, to, toStride, region->width, region->height) == 0;
        // Each branch returns true only when libyuv returns 0. Only bgrx already matches libyuv's
        // ARGB, so only that case is a plain copy.
        case SharedPixelOrder::rgbx:
            return libyuv::ABGRToARGB(from, frame.stride, to, toStride, region->width, region->height) == 0;
        case SharedPixelOrder::xrgb:
            return libyuv::BGRAToARGB(from, frame.stride, to, toStride, region->width, region->height) == 0;
        case SharedPixelOrder::xbgr:
            return libyuv::RGBAToARGB(from, frame.stride, to, toStride, region->width, region->height) == 0;
    }
    // Reached only for an order value outside the four named ones.
    return false;
}

}  // namespace tabloom::plat
