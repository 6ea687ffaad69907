/*
 * Checks how a shared 4-byte-per-pixel frame is read. The frame is given as memory, size,
 * dimensions, stride, byte order and an optional crop. visibleRegion picks the rectangle to show,
 * and copyAsBgra writes exactly that rectangle into a BGRA buffer of its size. Each test pixel
 * encodes its own column and row, so the output shows the order, stride and crop that were
 * applied. Frames whose numbers do not fit their memory are refused by both calls.
 */
#include "platform/SharedFrameCopy.h"

#include <gtest/gtest.h>

#include <vector>

namespace tabloom::plat {
namespace {

// A frame whose pixel at (x, y) has red x, green y and blue 7 in `order`;
// the padding at the end of each row holds 0xEE.
std::vector<std::uint8_t> frameBytes(int width, int height, int stride, SharedPixelOrder order) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0xEE);
    // These default offsets are the BGRx layout, so bgrx needs no branch of its own.
    int r = 2, g = 1, b = 0, a = 3;
    if (order == SharedPixelOrder::rgbx) r = 0, g = 1, b = 2, a = 3;
    if (order == SharedPixelOrder::xrgb) a = 0, r = 1, g = 2, b = 3;
    if (order == SharedPixelOrder::xbgr) a = 0, b = 1, g = 2, r = 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows start stride bytes apart; the bytes after width * 4 keep the 0xEE fill.
            auto* px = bytes.data() + y * stride + x * 4;
            px[r] = static_cast<std::uint8_t>(x);
            px[g] = static_cast<std::uint8_t>(y);
            px[b] = 7;
            // The unused byte holds 0x55; the copy's alpha is not checked.
            px[a] = 0x55;
        }
    return bytes;
}

TEST(SharedFrameCopy, EachByteOrderStrideAndCropComesOutAsBgraOfTheShownRegion) {
    const struct {
        const char* name;
        SharedPixelOrder order;
        int stride;
        std::optional<FrameRegion> crop;
        FrameRegion shown;
    } cases[] = {
        {"BGRx", SharedPixelOrder::bgrx, 40, std::nullopt, {0, 0, 10, 6}},
        {"RGBx", SharedPixelOrder::rgbx, 40, std::nullopt, {0, 0, 10, 6}},
        {"xRGB", SharedPixelOrder::xrgb, 40, std::nullopt, {0, 0, 10, 6}},
        {"xBGR", SharedPixelOrder::xbgr, 40, std::nullopt, {0, 0, 10, 6}},
        {"padded stride", SharedPixelOrder::bgrx, 64, std::nullopt, {0, 0, 10, 6}},
        {"crop", SharedPixelOrder::rgbx, 48, FrameRegion{3, 2, 5, 3}, {3, 2, 5, 3}},
        {"crop past the edge shows the whole frame", SharedPixelOrder::bgrx, 40, FrameRegion{8, 0, 5, 3}, {0, 0, 10, 6}},
        {"empty crop shows the whole frame", SharedPixelOrder::bgrx, 40, FrameRegion{0, 0, 0, 0}, {0, 0, 10, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = frameBytes(10, 6, c.stride, c.order);
        const SharedFrame frame{bytes.data(), bytes.size(), 10, 6, c.stride, c.order, c.crop};
        const auto region = visibleRegion(frame);
        ASSERT_TRUE(region);
        EXPECT_EQ(region->x, c.shown.x);
        EXPECT_EQ(region->y, c.shown.y);
        EXPECT_EQ(region->width, c.shown.width);
        EXPECT_EQ(region->height, c.shown.height);
        auto out = PixelBuffer::create(region->width, region->height, PixelFormat::bgra);
        ASSERT_TRUE(copyAsBgra(frame, *out));
        for (int y = 0; y < region->height; ++y)
            for (int x = 0; x < region->width; ++x) {
                const auto* px = out->plane(0) + y * out->stride(0) + x * 4;
                // Green and red hold the absolute row and column. In the crop case, output pixel
                // (0, 0) must read row 2, column 3.
                ASSERT_EQ(px[0], 7) << x << "," << y;
                ASSERT_EQ(px[1], region->y + y) << x << "," << y;
                ASSERT_EQ(px[2], region->x + x) << x << "," << y;
            }
    }
}

// Each case breaks one rule: 36 bytes is below 10 * 4, one byte short of 6 * 40, no memory, and
// zero width.
TEST(SharedFrameCopy, NumbersThatDoNotFitTheMemoryAreRefused) {
    const auto bytes = frameBytes(10, 6, 40, SharedPixelOrder::bgrx);
    const struct {
        const char* name;
        SharedFrame frame;
    } cases[] = {
        {"stride below the width", {bytes.data(), bytes.size(), 10, 6, 36, SharedPixelOrder::bgrx, std::nullopt}},
        {"rows past the end", {bytes.data(), bytes.size() - 1, 10, 6, 40, SharedPixelOrder::bgrx, std::nullopt}},
        {"no memory", {nullptr, 0, 10, 6, 40, SharedPixelOrder::bgrx, std::nullopt}},
        {"no size", {bytes.data(), bytes.size(), 0, 6, 40, SharedPixelOrder::bgrx, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(visibleRegion(c.frame));
        auto out = PixelBuffer::create(10, 6, PixelFormat::bgra);
        EXPECT_FALSE(copyAsBgra(c.frame, *out));
    }
    // A buffer of another size than the shown region takes nothing.
    const SharedFrame frame{bytes.data(), bytes.size(), 10, 6, 40, SharedPixelOrder::bgrx, std::nullopt};
    auto other = PixelBuffer::create(8, 6, PixelFormat::bgra);
    // The shown region is 10 wide, so an 8-wide buffer is refused.
    EXPECT_FALSE(copyAsBgra(frame, *other));
}

}  // namespace
}  // namespace tabloom::plat
