#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/video/ScreenRegions.h"

namespace tabloom::plat {

constexpr std::uint32_t fourCC(char a, char b, char c, char d) {
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
           (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

// The pixel formats the capture path handles: 32-bit BGRA as the screen
// delivers it, and bi-planar 4:2:0 (a Y plane, then interleaved CbCr) in video
// ('420v') or full ('420f') range.
enum class PixelFormat : std::uint32_t {
    bgra = fourCC('B', 'G', 'R', 'A'),
    yuv420v = fourCC('4', '2', '0', 'v'),
    yuv420f = fourCC('4', '2', '0', 'f'),
};

std::string pixelFormatName(PixelFormat format);
bool isBiPlanar(PixelFormat format);

// Colour code points as H.273 numbers them, which is also what the H.264
// VUI carries.
namespace ColorCode {
constexpr int bt709 = 1;
constexpr int bt601 = 6;  // SMPTE 170M
constexpr int bt2020 = 9;
}  // namespace ColorCode

// Colour tags that travel with a buffer; unset means "not tagged".
struct ColorAttachments {
    std::optional<int> colorPrimaries;
    std::optional<int> transferFunction;
    std::optional<int> yCbCrMatrix;
    bool operator==(const ColorAttachments&) const = default;
};

// An image in memory: one plane for BGRA, two for 4:2:0 bi-planar. Rows are
// padded to 64 bytes so the SIMD paths of the pixel library stay aligned.
class PixelBuffer {
public:
    // nullptr for a size below 1 or a size too large to allocate.
    static std::shared_ptr<PixelBuffer> create(int width, int height, PixelFormat format);
    // A BGRA image in memory that `owner` keeps alive (shared memory of a
    // screen grab, say); the owner is released with the buffer. nullptr for
    // a bad size or rows shorter than the width.
    static std::shared_ptr<PixelBuffer> wrapBgra(int width, int height, int stride, std::uint8_t* pixels,
                                                 std::shared_ptr<void> owner);

    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    int planeCount() const { return isBiPlanar(format_) ? 2 : 1; }
    std::uint8_t* plane(int index) { return data_ + offset_[index]; }
    const std::uint8_t* plane(int index) const { return data_ + offset_[index]; }
    int stride(int index) const { return stride_[index]; }
    // Rows of plane `index`.
    int planeHeight(int index) const { return index == 0 ? height_ : (height_ + 1) / 2; }

    ColorAttachments attachments;
    // Set by a source that brings its pictures up to date only where the
    // screen changed; unset for a picture made whole.
    std::shared_ptr<const PictureChanges> changes;

private:
    PixelBuffer() = default;

    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::bgra;
    std::uint8_t* data_ = nullptr;
    std::shared_ptr<void> storage_;  // keeps data_ alive
    std::size_t offset_[2] = {0, 0};
    int stride_[2] = {0, 0};
};

using PixelBufferPtr = std::shared_ptr<PixelBuffer>;

}  // namespace tabloom::plat
