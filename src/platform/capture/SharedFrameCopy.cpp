/*
 * Validates frames delivered in memory and copies their visible part into pixel buffers. planesOf
 * checks that stride, height and byte count fit the memory and locates each plane, taking
 * separately delivered chroma where given and otherwise placing it after the luma. visibleRegion
 * builds on that to pick the crop or the whole frame. copyFrame uses both to convert the region
 * with libyuv into BGRA or bi-planar 4:2:0, as copyFormat decides. The caller must size the output
 * buffer to that format and the region beforehand, or the copy fails.
 */
#include "platform/capture/SharedFrameCopy.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/planar_functions.h>

namespace tabloom::plat {
namespace {

// Orders in which neighbouring pixels share one chroma sample, so a crop must start on an even
// column.
bool chromaShared(SharedPixelOrder order) {
    return order == SharedPixelOrder::nv12 || order == SharedPixelOrder::i420 || order == SharedPixelOrder::yuy2;
}

// Bytes from the first row's start to the end of the last row: full strides for all rows but the
// last, which needs only lastRow. For example, stride 4096, 3 rows and lastRow 3840 give
// 4096*2+3840 = 12032. rows must be at least 1.
std::size_t rowsBytes(int stride, int rows, std::size_t lastRow) {
    return static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows - 1) + lastRow;
}

// Where each plane of the frame starts and how far apart its rows are.
struct Planes {
    const std::uint8_t* data[3] = {nullptr, nullptr, nullptr};
    int stride[3] = {0, 0, 0};
};

std::optional<Planes> planesOf(const SharedFrame& frame) {
    if (!frame.data || frame.width < 1 || frame.height < 1) return std::nullopt;
    const int bpp = bytesPerPixel(frame.order);
    // YUY2 packs each pair of pixels into 4 bytes, so an odd width still takes a whole pair: width
    // 5 gives 3 pairs, 12 bytes.
    const auto lumaRow = static_cast<std::size_t>(frame.order == SharedPixelOrder::yuy2 ? (frame.width + 1) / 2 * 4
                                                                                         : frame.width * bpp);
    if (frame.stride < 1 || static_cast<std::size_t>(frame.stride) < lumaRow) return std::nullopt;
    if (rowsBytes(frame.stride, frame.height, lumaRow) > frame.bytes) return std::nullopt;
    Planes planes;
    planes.data[0] = frame.data;
    planes.stride[0] = frame.stride;
    // 4:2:0 chroma has one row per two luma rows, rounded up: height 5 gives 3.
    const int chromaRows = (frame.height + 1) / 2;
    const auto chromaWidth = static_cast<std::size_t>((frame.width + 1) / 2);
    // Sets plane `index` either from a separately delivered plane, checked against that plane's
    // own bytes, or from `offset` into the frame's block with the given stride, checked against
    // frame.bytes.
    auto place = [&](int index, const SharedPlane& apart, std::size_t offset, int stride, std::size_t rowBytes) {
        if (apart.data) {
            if (apart.stride < 1 || static_cast<std::size_t>(apart.stride) < rowBytes ||
                rowsBytes(apart.stride, chromaRows, rowBytes) > apart.bytes)
                return false;
            planes.data[index] = apart.data;
            planes.stride[index] = apart.stride;
            return true;
        }
        if (stride < 1 || static_cast<std::size_t>(stride) < rowBytes ||
            offset + rowsBytes(stride, chromaRows, rowBytes) > frame.bytes)
            return false;
        planes.data[index] = frame.data + offset;
        planes.stride[index] = stride;
        return true;
    };
    // Chroma held in the same block begins right after the full luma plane, stride times height
    // bytes in.
    const auto luma = static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height);
    // NV12's interleaved CbCr row takes two bytes per chroma column and uses the luma stride.
    if (frame.order == SharedPixelOrder::nv12 && !place(1, frame.chroma[0], luma, frame.stride, chromaWidth * 2))
        return std::nullopt;
    if (frame.order == SharedPixelOrder::i420) {
        // I420's Cb and Cr rows are half the luma stride, and Cr follows Cb: luma stride 1920 and
        // height 1080 put Cb at 2073600 and Cr 960*540 = 518400 bytes later.
        const int half = frame.stride / 2;
        const auto cb = static_cast<std::size_t>(half) * static_cast<std::size_t>(chromaRows);
        if (!place(1, frame.chroma[0], luma, half, chromaWidth) ||
            !place(2, frame.chroma[1], luma + cb, half, chromaWidth))
            return std::nullopt;
    }
    return planes;
}

}  // namespace

// The 32-bit orders fall to the default of 4, and the planar orders count only their one-byte
// luma.
int bytesPerPixel(SharedPixelOrder order) {
    switch (order) {
        case SharedPixelOrder::rgb:
        case SharedPixelOrder::bgr:
            return 3;
        case SharedPixelOrder::yuy2:
            return 2;
        case SharedPixelOrder::nv12:
        case SharedPixelOrder::i420:
        case SharedPixelOrder::gray8:
            return 1;
        default:
            return 4;
    }
}

// Grey always maps to full-range 4:2:0, the Y'CbCr orders follow fullRange, and the RGB orders get
// BGRA.
PixelFormat copyFormat(const SharedFrame& frame) {
    switch (frame.order) {
        case SharedPixelOrder::gray8:
            return PixelFormat::yuv420f;
        case SharedPixelOrder::nv12:
        case SharedPixelOrder::i420:
        case SharedPixelOrder::yuy2:
            return frame.fullRange ? PixelFormat::yuv420f : PixelFormat::yuv420v;
        default:
            return PixelFormat::bgra;
    }
}

// nullopt exactly when planesOf rejects the frame. A crop is used only if it lies wholly inside
// the frame.
std::optional<FrameRegion> visibleRegion(const SharedFrame& frame) {
    if (!planesOf(frame)) return std::nullopt;
    FrameRegion whole{0, 0, frame.width, frame.height};
    if (!frame.crop) return whole;
    FrameRegion crop = *frame.crop;
    // A region outside the frame or empty is not one the stream meant: the whole frame is shown.
    if (crop.x < 0 || crop.y < 0 || crop.width < 1 || crop.height < 1 || crop.x > frame.width - crop.width ||
        crop.y > frame.height - crop.height)
        return whole;
    // Chroma shared by two pixels starts on an even one.
    if (chromaShared(frame.order)) {
        // Clearing the low bit rounds down to an even pixel: x 7 becomes 6.
        crop.x &= ~1;
        // YUY2 shares chroma only along a row, so its y may stay odd.
        if (frame.order != SharedPixelOrder::yuy2) crop.y &= ~1;
    }
    return crop;
}

// Rejects any buffer whose format or size differs from copyFormat() and the visible region.
bool copyFrame(const SharedFrame& frame, PixelBuffer& out) {
    const auto region = visibleRegion(frame);
    const auto planes = planesOf(frame);
    if (!region || !planes || out.format() != copyFormat(frame) || out.width() != region->width ||
        out.height() != region->height)
        return false;
    const int w = region->width;
    const int h = region->height;
    // Address of sample (x, y) in a plane, stepping bytesPerSample bytes per x.
    auto at = [&](int plane, int x, int y, int bytesPerSample) {
        return planes->data[plane] + static_cast<std::size_t>(y) * static_cast<std::size_t>(planes->stride[plane]) +
               static_cast<std::size_t>(x) * static_cast<std::size_t>(bytesPerSample);
    };
    // For yuy2, 2 bytes times an even x lands on the start of a 4-byte pair.
    const std::uint8_t* from = at(0, region->x, region->y, bytesPerPixel(frame.order));
    const int stride = planes->stride[0];
    // Only Y'CbCr outputs carry the colour matrix.
    if (out.format() != PixelFormat::bgra) out.attachments.yCbCrMatrix = frame.matrix;
    std::uint8_t* to = out.plane(0);
    const int toStride = out.stride(0);
    // libyuv names a pixel by its 32-bit word, lowest byte last: "ARGB" is
    // B, G, R, A in memory, "RAW" R, G, B and "RGB24" B, G, R.
    switch (frame.order) {
        case SharedPixelOrder::bgrx:
            return libyuv::ARGBCopy(from, stride, to, toStride, w, h) == 0;
        case SharedPixelOrder::rgbx:
            return libyuv::ABGRToARGB(from, stride, to, toStride, w, h) == 0;
        case SharedPixelOrder::xrgb:
            return libyuv::BGRAToARGB(from, stride, to, toStride, w, h) == 0;
        case SharedPixelOrder::xbgr:
            return libyuv::RGBAToARGB(from, stride, to, toStride, w, h) == 0;
        case SharedPixelOrder::rgb:
            return libyuv::RAWToARGB(from, stride, to, toStride, w, h) == 0;
        case SharedPixelOrder::bgr:
            return libyuv::RGB24ToARGB(from, stride, to, toStride, w, h) == 0;
        case SharedPixelOrder::nv12:
            // NV12 chroma is addressed in bytes, two per CbCr pair: x 6 gives byte 6, row y/2.
            return libyuv::NV12Copy(from, stride, at(1, region->x / 2 * 2, region->y / 2, 1), planes->stride[1], to,
                                    toStride, out.plane(1), out.stride(1), w, h) == 0;
        case SharedPixelOrder::i420:
            // Each I420 chroma plane has one byte per two columns and per two rows, hence (x/2,
            // y/2).
            return libyuv::I420ToNV12(from, stride, at(1, region->x / 2, region->y / 2, 1), planes->stride[1],
                                      at(2, region->x / 2, region->y / 2, 1), planes->stride[2], to, toStride,
                                      out.plane(1), out.stride(1), w, h) == 0;
        case SharedPixelOrder::yuy2:
            // YUY2 chroma sits inside the packed row, so only the first plane is passed.
            return libyuv::YUY2ToNV12(from, stride, to, toStride, out.plane(1), out.stride(1), w, h) == 0;
        case SharedPixelOrder::gray8:
            // Full-range luma as it is; chroma at the middle is no colour.
            libyuv::CopyPlane(from, stride, to, toStride, w, h);
            // The CbCr row is the width rounded up to an even byte count: w 5 gives 6 bytes, and h
            // 5 gives 3 rows.
            libyuv::SetPlane(out.plane(1), out.stride(1), (w + 1) / 2 * 2, (h + 1) / 2, 128);
            return true;
    }
    // Reached only for a value outside the listed orders.
    return false;
}

bool copyAsBgra(const SharedFrame& frame, PixelBuffer& out) {
    // Non-BGRA buffers are refused before copying, so frames whose copyFormat is 4:2:0 always fail
    // here.
    return out.format() == PixelFormat::bgra && copyFrame(frame, out);
}

}  // namespace tabloom::plat
