/*
 * Checks that shared-memory frames in packed 32-bit, 24-bit RGB, YCbCr and grey layouts come out
 * as BGRA or biplanar 4:2:0 buffers holding just the shown region. Source bytes encode their own
 * coordinates, and row padding is 0xEE, so a read past a row's width gives a wrong value. Each
 * test follows one order of calls: visibleRegion sizes the output, PixelBuffer::create makes a
 * buffer of that size, then copyAsBgra or copyFrame fills it. The refusal tests give numbers that
 * do not fit the memory and expect both visibleRegion and the copy to fail.
 */
#include "platform/capture/SharedFrameCopy.h"

#include <gtest/gtest.h>

#include <vector>

namespace tabloom::plat {
namespace {

// A frame whose pixel at (x, y) has red x, green y and blue 7 in `order`;
// the padding at the end of each row holds 0xEE.
std::vector<std::uint8_t> frameBytes(int width, int height, int stride, SharedPixelOrder order) {
    // Filling everything with 0xEE first leaves the padding after each row's width * 4 bytes at
    // that value; with stride 64 and width 10, bytes 40..63 of each row are padding.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0xEE);
    // Byte offsets within a 4-byte pixel; the defaults are the BGRx order, blue at byte 0, kept
    // when order matches none of the three tests below.
    int r = 2, g = 1, b = 0, a = 3;
    if (order == SharedPixelOrder::rgbx) r = 0, g = 1, b = 2, a = 3;
    if (order == SharedPixelOrder::xrgb) a = 0, r = 1, g = 2, b = 3;
    if (order == SharedPixelOrder::xbgr) a = 0, b = 1, g = 2, r = 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* px = bytes.data() + y * stride + x * 4;
            // x and y each go into one byte, so they would wrap past 255; the frames here are at
            // most 12 wide.
            px[r] = static_cast<std::uint8_t>(x);
            px[g] = static_cast<std::uint8_t>(y);
            px[b] = 7;
            // The checks never read the fourth output byte, so whatever the copy writes as alpha
            // is not tested.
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
        // For the two fallback cases, the crop {8, 0, 5, 3} reaches x 13, past the width of 10,
        // and the all-zero crop is empty, so both regions come back as the full 10x6.
        const auto region = visibleRegion(frame);
        ASSERT_TRUE(region);
        EXPECT_EQ(region->x, c.shown.x);
        EXPECT_EQ(region->y, c.shown.y);
        EXPECT_EQ(region->width, c.shown.width);
        EXPECT_EQ(region->height, c.shown.height);
        // The output is sized from the region, not the frame; the next test shows a buffer of
        // another size being refused.
        auto out = PixelBuffer::create(region->width, region->height, PixelFormat::bgra);
        ASSERT_TRUE(copyAsBgra(frame, *out));
        for (int y = 0; y < region->height; ++y)
            for (int x = 0; x < region->width; ++x) {
                const auto* px = out->plane(0) + y * out->stride(0) + x * 4;
                // Output bytes are B, G, R: blue is the 7 written, green the source row and red
                // the source column, so with the crop at {3, 2} output (0, 0) must read 7, 2, 3.
                ASSERT_EQ(px[0], 7) << x << "," << y;
                ASSERT_EQ(px[1], region->y + y) << x << "," << y;
                ASSERT_EQ(px[2], region->x + x) << x << "," << y;
            }
    }
}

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
        // Stride 36 is below 10 * 4 bytes; the last row ends at 5 * 40 + 40 = 240 bytes but only
        // 239 are given; null memory; zero width.
        EXPECT_FALSE(visibleRegion(c.frame));
        auto out = PixelBuffer::create(10, 6, PixelFormat::bgra);
        EXPECT_FALSE(copyAsBgra(c.frame, *out));
    }
    // A buffer of another size than the shown region takes nothing.
    const SharedFrame frame{bytes.data(), bytes.size(), 10, 6, 40, SharedPixelOrder::bgrx, std::nullopt};
    // 8x6 against a 10x6 shown region.
    auto other = PixelBuffer::create(8, 6, PixelFormat::bgra);
    EXPECT_FALSE(copyAsBgra(frame, *other));
}

// A planar or packed frame in one block, as a stream sends it: luma
// 16 + x + y, chroma that differs in each 2x2 square; the padding 0xEE.
struct YuvFrame {
    // All planes one after another in one block, padding at 0xEE.
    std::vector<std::uint8_t> bytes;
    // Bytes per luma row; for I420 the chroma rows use half of it.
    int stride;
};

// Luma rises by 1 per column and 3 per row, so each pixel of a 12x8 frame gets its own value, from
// 16 to 16 + 11 + 21 = 48.
std::uint8_t lumaAt(int x, int y) { return static_cast<std::uint8_t>(16 + x + 3 * y); }
// Cb and Cr depend only on x / 2 and y / 2, so the four pixels of each 2x2 square share one pair;
// that lets the 4:2:0 checks expect exact values with no rounding.
std::uint8_t cbAt(int x, int y) { return static_cast<std::uint8_t>(100 + x / 2 + 5 * (y / 2)); }
std::uint8_t crAt(int x, int y) { return static_cast<std::uint8_t>(200 - x / 2 - 5 * (y / 2)); }

YuvFrame yuvFrame(SharedPixelOrder order, int width, int height, int stride) {
    // Rounding up gives an odd height a chroma row for its last luma row too.
    const int chromaRows = (height + 1) / 2;
    std::size_t size = static_cast<std::size_t>(stride) * height;
    // NV12 adds one interleaved Cb/Cr row of the full stride per chroma row; for 12x8 at stride 12
    // that is 96 + 48 = 144 bytes.
    if (order == SharedPixelOrder::nv12) size += static_cast<std::size_t>(stride) * chromaRows;
    // I420 adds a Cb plane and then a Cr plane, each with half the stride: 96 + 6 * 4 * 2 = 144
    // for the same frame. YUY2 adds nothing.
    if (order == SharedPixelOrder::i420) size += static_cast<std::size_t>(stride / 2) * chromaRows * 2;
    YuvFrame frame{std::vector<std::uint8_t>(size, 0xEE), stride};
    auto* data = frame.bytes.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (order == SharedPixelOrder::yuy2) {
                // YUY2 packs two pixels into four bytes, Y0 Cb Y1 Cr, so 12 pixels need 24 bytes a
                // row and x / 2 picks the pair.
                std::uint8_t* pair = data + y * stride + x / 2 * 4;
                pair[x % 2 * 2] = lumaAt(x, y);
                // Both pixels of a pair write the same Cb and Cr, since x / 2 is equal for them.
                pair[1] = cbAt(x, y);
                pair[3] = crAt(x, y);
            } else {
                data[y * stride + x] = lumaAt(x, y);
            }
        }
    // Chroma starts right after the last luma row; for YUY2 neither branch below writes through
    // it.
    std::uint8_t* chroma = data + static_cast<std::size_t>(stride) * height;
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2) {
            if (order == SharedPixelOrder::nv12) {
                chroma[y / 2 * stride + x] = cbAt(x, y);
                chroma[y / 2 * stride + x + 1] = crAt(x, y);
            }
            if (order == SharedPixelOrder::i420) {
                const int half = stride / 2;
                chroma[y / 2 * half + x / 2] = cbAt(x, y);
                // The Cr plane begins half * chromaRows bytes after the Cb plane: 6 * 4 = 24 bytes
                // in at stride 12.
                chroma[static_cast<std::size_t>(half) * chromaRows + y / 2 * half + x / 2] = crAt(x, y);
            }
        }
    return frame;
}

TEST(SharedFrameCopy, YCbCrLayoutsAndGreyComeOutAsTheEncodersFourTwoZero) {
    const struct {
        const char* name;
        SharedPixelOrder order;
        int stride;
        bool fullRange;
        std::optional<FrameRegion> crop;
        PixelFormat format;
    } cases[] = {
        {"NV12", SharedPixelOrder::nv12, 12, false, std::nullopt, PixelFormat::yuv420v},
        {"NV12 full range, padded", SharedPixelOrder::nv12, 16, true, std::nullopt, PixelFormat::yuv420f},
        {"I420 padded", SharedPixelOrder::i420, 16, false, std::nullopt, PixelFormat::yuv420v},
        {"I420 cropped at an odd spot starts on an even one", SharedPixelOrder::i420, 12, false,
         FrameRegion{3, 1, 6, 4}, PixelFormat::yuv420v},
        {"YUY2", SharedPixelOrder::yuy2, 24, false, std::nullopt, PixelFormat::yuv420v},
        {"YUY2 padded", SharedPixelOrder::yuy2, 32, false, std::nullopt, PixelFormat::yuv420v},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = yuvFrame(c.order, 12, 8, c.stride);
        SharedFrame frame{source.bytes.data(), source.bytes.size(), 12, 8, c.stride, c.order, c.crop};
        // fullRange picks the output format: false pairs with yuv420v and true with yuv420f in the
        // cases.
        frame.fullRange = c.fullRange;
        // The matrix is expected to reach the output's attachments.
        frame.matrix = ColorCode::bt709;
        ASSERT_EQ(copyFormat(frame), c.format);
        // For the crop at (3, 1), the checks below read source chroma at region->x + x in steps of
        // 2, which matches only when the region starts on even coordinates, as that case's name
        // asks of visibleRegion.
        const auto region = visibleRegion(frame);
        ASSERT_TRUE(region);
        auto out = PixelBuffer::create(region->width, region->height, c.format);
        ASSERT_TRUE(copyFrame(frame, *out));
        EXPECT_EQ(out->attachments.yCbCrMatrix, ColorCode::bt709);
        for (int y = 0; y < region->height; ++y)
            for (int x = 0; x < region->width; ++x)
                ASSERT_EQ(out->plane(0)[y * out->stride(0) + x], lumaAt(region->x + x, region->y + y)) << x << "," << y;
        for (int y = 0; y < region->height; y += 2)
            for (int x = 0; x < region->width; x += 2) {
                // The output's second plane interleaves Cb and Cr, one pair per 2x2 square, so
                // byte x of the pair row is Cb and byte x + 1 is Cr.
                const std::uint8_t* uv = out->plane(1) + y / 2 * out->stride(1) + x;
                // YUY2 carries chroma on every row; both rows of a pair hold the same here, so the average is exact.
                const int sx = region->x + x;
                const int sy = region->y + y;
                ASSERT_EQ(uv[0], cbAt(sx, sy)) << x << "," << y;
                ASSERT_EQ(uv[1], crAt(sx, sy)) << x << "," << y;
            }
    }
}

TEST(SharedFrameCopy, GreyAndTwentyFourBitRgbAreRead) {
    // Grey: full-range luma as it is, chroma at the middle.
    std::vector<std::uint8_t> grey(8 * 4, 0xEE);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) grey[y * 8 + x] = static_cast<std::uint8_t>(40 * y + x);
    // Width 6 in rows of stride 8 leaves two 0xEE bytes per row, which must not reach the output.
    const SharedFrame greyFrame{grey.data(), grey.size(), 6, 4, 8, SharedPixelOrder::gray8, std::nullopt};
    // Grey maps to the full-range format, so luma is expected to pass through with no range
    // scaling.
    ASSERT_EQ(copyFormat(greyFrame), PixelFormat::yuv420f);
    auto greyOut = PixelBuffer::create(6, 4, PixelFormat::yuv420f);
    ASSERT_TRUE(copyFrame(greyFrame, *greyOut));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(greyOut->plane(0)[y * greyOut->stride(0) + x], 40 * y + x);
            // With x over 0..5 and Cb and Cr interleaved, this covers all three pairs of each
            // chroma row.
            EXPECT_EQ(greyOut->plane(1)[y / 2 * greyOut->stride(1) + x], 128);
        }
    // RGB and BGR, three bytes a pixel: red x, green y, blue 7.
    for (const auto order : {SharedPixelOrder::rgb, SharedPixelOrder::bgr}) {
        SCOPED_TRACE(order == SharedPixelOrder::rgb ? "RGB" : "BGR");
        // Five 3-byte pixels plus one padding byte make 16 bytes a row, not a multiple of 4.
        const int stride = 5 * 3 + 1;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * 3, 0xEE);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                std::uint8_t* px = bytes.data() + y * stride + x * 3;
                // RGB puts red first and blue third; BGR swaps them, and green stays in the
                // middle.
                px[order == SharedPixelOrder::rgb ? 0 : 2] = static_cast<std::uint8_t>(x);
                px[1] = static_cast<std::uint8_t>(y);
                px[order == SharedPixelOrder::rgb ? 2 : 0] = 7;
            }
        const SharedFrame frame{bytes.data(), bytes.size(), 5, 3, stride, order, std::nullopt};
        auto out = PixelBuffer::create(5, 3, PixelFormat::bgra);
        ASSERT_TRUE(copyFrame(frame, *out));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const auto* px = out->plane(0) + y * out->stride(0) + x * 4;
                EXPECT_EQ(px[0], 7);
                EXPECT_EQ(px[1], y);
                EXPECT_EQ(px[2], x);
            }
    }
}

TEST(SharedFrameCopy, PlanesThatDoNotFitTheMemoryAreRefused) {
    // Valid source frames; the cases below state sizes or strides for them that fall short.
    const auto nv12 = yuvFrame(SharedPixelOrder::nv12, 12, 8, 12);
    const auto i420 = yuvFrame(SharedPixelOrder::i420, 12, 8, 12);
    const auto yuy2 = yuvFrame(SharedPixelOrder::yuy2, 12, 8, 24);
    const struct {
        const char* name;
        SharedFrame frame;
    } cases[] = {
        {"NV12 without its last chroma byte",
         {nv12.bytes.data(), nv12.bytes.size() - 1, 12, 8, 12, SharedPixelOrder::nv12, std::nullopt}},
        {"NV12 with the luma alone", {nv12.bytes.data(), 12 * 8, 12, 8, 12, SharedPixelOrder::nv12, std::nullopt}},
        {"I420 without its last Cr byte",
         {i420.bytes.data(), i420.bytes.size() - 1, 12, 8, 12, SharedPixelOrder::i420, std::nullopt}},
        {"I420 with rows shorter than the width",
         {i420.bytes.data(), i420.bytes.size(), 12, 8, 10, SharedPixelOrder::i420, std::nullopt}},
        {"YUY2 with a stride of one byte a pixel",
         {yuy2.bytes.data(), yuy2.bytes.size(), 12, 8, 12, SharedPixelOrder::yuy2, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // NV12 at stride 12 needs 144 bytes, so 143 or the 96 bytes of luma alone fail; I420 needs
        // 144 too, and stride 10 is below its 12 luma bytes a row; YUY2 needs 24 bytes a row for
        // 12 pixels, not 12.
        EXPECT_FALSE(visibleRegion(c.frame));
        // copyFormat still gives a format for refused frames, so a buffer can be made to show that
        // the copy itself says no.
        auto out = PixelBuffer::create(12, 8, copyFormat(c.frame));
        EXPECT_FALSE(copyFrame(c.frame, *out));
    }
}

}  // namespace
}  // namespace tabloom::plat
