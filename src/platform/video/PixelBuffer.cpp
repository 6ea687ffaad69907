/*
 * Allocates or wraps images and sets the widths, strides and plane offsets that PixelBuffer's
 * accessors read. create owns a 64-byte-aligned block that std::free releases with storage_.
 * wrapBgra borrows caller memory and keeps only the owner it is given. pixelFormatName turns a
 * four-character code back into text.
 */
#include "platform/video/PixelBuffer.h"

#include <cstdlib>
#include <limits>

namespace tabloom::plat {
namespace {

constexpr std::size_t alignment = 64;
constexpr int maxSide = 16384;

// Rounds up to a multiple of 64: 100 becomes 128, and 64 stays 64.
int alignUp(int value) { return static_cast<int>((static_cast<std::size_t>(value) + alignment - 1) / alignment * alignment); }

}  // namespace

std::string pixelFormatName(PixelFormat format) {
    auto code = static_cast<std::uint32_t>(format);
    std::string name(4, ' ');
    // Most significant byte first, matching fourCC's packing, so bgra gives "BGRA".
    for (int i = 0; i < 4; ++i) name[static_cast<std::size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
    return name;
}

bool isBiPlanar(PixelFormat format) { return format == PixelFormat::yuv420v || format == PixelFormat::yuv420f; }

std::shared_ptr<PixelBuffer> PixelBuffer::create(int width, int height, PixelFormat format) {
    // The maxSide bound keeps the row arithmetic in int: the widest BGRA row is 65536 bytes.
    if (width < 1 || height < 1 || width > maxSide || height > maxSide) return nullptr;
    std::shared_ptr<PixelBuffer> buffer(new PixelBuffer());
    buffer->width_ = width;
    buffer->height_ = height;
    buffer->format_ = format;
    std::size_t total = 0;
    if (format == PixelFormat::bgra) {
        buffer->stride_[0] = alignUp(width * 4);
        total = static_cast<std::size_t>(buffer->stride_[0]) * static_cast<std::size_t>(height);
    } else {
        // Chroma has half resolution rounded up, so width 5 gives 3 Cb/Cr pairs, which is 6 bytes
        // padded to a 64-byte stride.
        int chromaWidth = (width + 1) / 2;
        buffer->stride_[0] = alignUp(width);
        buffer->stride_[1] = alignUp(chromaWidth * 2);
        std::size_t luma = static_cast<std::size_t>(buffer->stride_[0]) * static_cast<std::size_t>(height);
        buffer->offset_[1] = luma;
        // For 1920x1080: luma is 1920 * 1080 = 2073600 bytes, chroma is 1920 * 540 = 1036800, so
        // the total is 3110400.
        total = luma + static_cast<std::size_t>(buffer->stride_[1]) * static_cast<std::size_t>((height + 1) / 2);
    }
    // aligned_alloc needs the size to be a multiple of the alignment; every stride is a multiple
    // of 64, so the total is too.
    auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(alignment, total));
    if (!memory) return nullptr;
    buffer->storage_ = std::shared_ptr<void>(memory, std::free);
    buffer->data_ = memory;
    return buffer;
}

std::shared_ptr<PixelBuffer> PixelBuffer::wrapBgra(int width, int height, int stride, std::uint8_t* pixels,
                                                   std::shared_ptr<void> owner) {
    // A stride of at least width * 4 makes every row hold the whole width.
    if (width < 1 || height < 1 || width > maxSide || height > maxSide || stride < width * 4 || !pixels)
        return nullptr;
    std::shared_ptr<PixelBuffer> buffer(new PixelBuffer());
    buffer->width_ = width;
    buffer->height_ = height;
    buffer->format_ = PixelFormat::bgra;
    buffer->stride_[0] = stride;
    buffer->data_ = pixels;
    // pixels is used in place; owner is the only thing that keeps it alive.
    buffer->storage_ = std::move(owner);
    return buffer;
}

}  // namespace tabloom::plat
