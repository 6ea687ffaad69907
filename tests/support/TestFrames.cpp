/*
 * Generates deterministic test pictures in a plat::PixelBuffer, so the same arguments always give
 * the same bytes. Two layouts are written. BGRA is one plane of 4 bytes per pixel. Every other
 * format is treated as a luma plane 0 plus a plane 1 of interleaved two-byte chroma pairs, one
 * pair per 2x2 pixels. Each row starts at plane + y * stride, not y * width, because rows may be
 * padded. mixBits is the one source of pseudo-randomness, and busyFrame and textScreen derive
 * their blocks, panels and glyphs from it.
 */
#include "support/TestFrames.h"

#include <algorithm>
#include <cstring>

namespace tabloom::test {

// Returns null when the buffer cannot be created. In BGRA, blue, green and red take the value and
// alpha is 255. Otherwise luma takes the value and chroma is 128, which is neutral.
plat::PixelBufferPtr solidFrame(int width, int height, plat::PixelFormat format, std::uint8_t value) {
    auto buffer = plat::PixelBuffer::create(width, height, format);
    if (!buffer) return nullptr;
    if (format == plat::PixelFormat::bgra) {
        for (int y = 0; y < height; ++y) {
            auto* row = buffer->plane(0) + static_cast<std::ptrdiff_t>(y) * buffer->stride(0);
            for (int x = 0; x < width; ++x) {
                row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = value;
                row[4 * x + 3] = 255;
            }
        }
    } else {
        // Filling stride × height also covers any row padding, so no byte is left uninitialised.
        std::memset(buffer->plane(0), value, static_cast<std::size_t>(buffer->stride(0)) * static_cast<std::size_t>(height));
        std::memset(buffer->plane(1), 128,
                    static_cast<std::size_t>(buffer->stride(1)) * static_cast<std::size_t>(buffer->planeHeight(1)));
    }
    return buffer;
}

// The loops do not clip, so the block must lie inside the frame. In 4:2:0 only luma changes, and
// the block keeps the chroma already under it.
void markBlock(plat::PixelBuffer& buffer, int x0, int y0, int size) {
    for (int y = y0; y < y0 + size; ++y) {
        auto* row = buffer.plane(0) + static_cast<std::ptrdiff_t>(y) * buffer.stride(0);
        for (int x = x0; x < x0 + size; ++x) {
            if (buffer.format() == plat::PixelFormat::bgra)
                std::memset(row + 4 * x, 255, 4);
            else
                row[x] = 255;
        }
    }
}

std::uint8_t sampleAt(const plat::PixelBuffer& buffer, int x, int y) {
    const auto* row = buffer.plane(0) + static_cast<std::ptrdiff_t>(y) * buffer.stride(0);
    // Byte 1 of a BGRA pixel is green.
    return buffer.format() == plat::PixelFormat::bgra ? row[4 * x + 1] : row[x];
}

// A stateless xor-shift and multiply mix: any input bit changes about half of the output bits.
std::uint32_t mixBits(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

plat::PixelBufferPtr busyFrame(int width, int height, plat::PixelFormat format, int index) {
    auto buffer = plat::PixelBuffer::create(width, height, format);
    if (!buffer) return nullptr;
    for (int y = 0; y < height; ++y) {
        auto* row = buffer->plane(0) + static_cast<std::ptrdiff_t>(y) * buffer->stride(0);
        for (int x = 0; x < width; ++x) {
            // The base is a diagonal gradient that shifts by 3 each frame, for example x=10, y=20,
            // index 2 gives 36.
            int value = (x + y + 3 * index) & 0xff;
            // Blocks of 32 pixels drift by 5 pixels a frame; one in four has
            // texture that changes every frame.
            const int bx = (x + 5 * index) / 32;
            // Because x is offset by 5 * index, a block appears 5 pixels further left each frame.
            // For example, x=40 at index 0 and x=30 at index 2 both fall in block column 1.
            const int by = y / 32;
            const std::uint32_t cell = mixBits(static_cast<std::uint32_t>(bx * 7919 + by * 104729));
            // Two bits of the cell's hash choose the block type. 0 gives noise that changes each
            // frame in 2x2 pixel grains, 1 gives a flat level from the hash's top byte, and 2 or 3
            // keep the gradient.
            if ((cell & 3) == 0)
                value = static_cast<int>(mixBits(static_cast<std::uint32_t>((x / 2) * 31 + (y / 2) * 4099 + index * 65537)) & 0xff);
            else if ((cell & 3) == 1)
                value = static_cast<int>(cell >> 24);
            const auto v = static_cast<std::uint8_t>(value);
            if (format == plat::PixelFormat::bgra) {
                row[4 * x] = v;
                // Green is the inverse of blue, so sampleAt still tracks v in BGRA. Red varies
                // with the block column.
                row[4 * x + 1] = static_cast<std::uint8_t>(255 - v);
                row[4 * x + 2] = static_cast<std::uint8_t>((v + 85 * (bx & 3)) & 0xff);
                row[4 * x + 3] = 255;
            } else {
                row[x] = v;
            }
        }
    }
    if (format != plat::PixelFormat::bgra) {
        for (int y = 0; y < buffer->planeHeight(1); ++y) {
            auto* row = buffer->plane(1) + static_cast<std::ptrdiff_t>(y) * buffer->stride(1);
            // There are (width + 1) / 2 chroma pairs, so an odd width still gets a pair for its
            // last column. Both components drift with index and stay between 96 and 160.
            for (int x = 0; x < (width + 1) / 2; ++x) {
                row[2 * x] = static_cast<std::uint8_t>(96 + ((x + index) & 63));
                row[2 * x + 1] = static_cast<std::uint8_t>(160 - ((y + index) & 63));
            }
        }
    }
    return buffer;
}

plat::PixelBufferPtr textScreen(int width, int height, int page) {
    auto buffer = plat::PixelBuffer::create(width, height, plat::PixelFormat::yuv420f);
    if (!buffer) return nullptr;
    // Multiplication wraps modulo 2^32, so each page gives a different seed, and with it different
    // panels and text.
    const auto seed = static_cast<std::uint32_t>(page) * 2654435761u;
    // Boxes: a grid of panels, some with a coloured title bar.
    const int panelWidth = std::max(64, width / 5), panelHeight = std::max(48, height / 4);
    // A hash of the panel's column and row with the page seed, shared by the luma and chroma
    // loops.
    auto panelOf = [&](int x, int y) { return mixBits(seed ^ static_cast<std::uint32_t>((x / panelWidth) * 131 + (y / panelHeight))); };
    for (int y = 0; y < height; ++y) {
        auto* row = buffer->plane(0) + static_cast<std::ptrdiff_t>(y) * buffer->stride(0);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t panel = panelOf(x, y);
            const int px = x % panelWidth, py = y % panelHeight;
            // Panel backgrounds differ slightly, from 221 to 236.
            int value = 236 - static_cast<int>(panel & 15);
            if (px < 2 || py < 2 || px >= panelWidth - 2 || py >= panelHeight - 2) {
                value = 96;  // the box's frame
            } else if ((panel >> 4 & 3) == 0 && py < 22) {
                value = 150;  // a title bar
            } else if (px >= 6 && px < panelWidth - 6 && py >= 26) {
                // Lines of 5 x 7 glyphs, one pixel apart, 12 pixels a line;
                // words of 3 to 8 glyphs.
                const int line = (py - 26) / 12, inLine = (py - 26) % 12;
                const int glyph = (px - 6) / 6, gx = (px - 6) % 6;
                const std::uint32_t word = mixBits(panel ^ static_cast<std::uint32_t>(line * 977 + glyph / 9));
                // Each run of 9 cells shares one hash. Its first 3 to 8 cells hold glyphs and the
                // rest are spaces. For example, word % 6 = 2 gives 5 glyphs and then 4 spaces.
                const bool space = glyph % 9 >= 3 + static_cast<int>(word % 6);
                if (inLine < 7 && gx < 5 && !space) {
                    const std::uint32_t bits = mixBits(word ^ static_cast<std::uint32_t>(glyph * 7919));
                    // Pixel (gx, inLine) of the 5x7 glyph inks to 24 when bit (inLine*5+gx) mod 32
                    // of the glyph's hash is set, so bits 32 to 34 reuse bits 0 to 2.
                    if (bits >> (inLine * 5 + gx) % 32 & 1) value = 24;
                }
            }
            row[x] = static_cast<std::uint8_t>(value);
        }
    }
    for (int y = 0; y < buffer->planeHeight(1); ++y) {
        auto* row = buffer->plane(1) + static_cast<std::ptrdiff_t>(y) * buffer->stride(1);
        for (int x = 0; x < (width + 1) / 2; ++x) {
            // Each chroma pair takes the panel of the top-left pixel of its 2x2 block. Only
            // title-bar rows get colour, and everything else stays neutral at 128.
            const std::uint32_t panel = panelOf(2 * x, 2 * y);
            const bool bar = (panel >> 4 & 3) == 0 && (2 * y) % panelHeight < 22;
            row[2 * x] = static_cast<std::uint8_t>(bar ? 96 + (panel >> 8 & 63) : 128);
            row[2 * x + 1] = static_cast<std::uint8_t>(bar ? 192 - (panel >> 16 & 63) : 128);
        }
    }
    return buffer;
}

}  // namespace tabloom::test
