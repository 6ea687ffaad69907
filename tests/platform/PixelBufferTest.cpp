/*
 * Checks the pixel buffer layer: the plane layout and 64-byte row alignment of new buffers, a pool
 * that caps how many buffers are out and hands returned memory back, and the transfer that scales
 * and converts into biplanar YCbCr. The strip test builds its reference from libyuv's whole-frame
 * box scale, then a same-size pass through the same transfer. Any seam between strips therefore
 * shows up as a byte difference.
 */
#include <gtest/gtest.h>
#include <libyuv.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/PixelBufferPool.h"
#include "platform/PixelTransfer.h"
#include "support/TestFrames.h"

namespace tabloom::plat {
namespace {

TEST(PixelBufferTest, PlanesAndAlignedStrides) {
    auto bgra = PixelBuffer::create(101, 7, PixelFormat::bgra);
    ASSERT_TRUE(bgra);
    EXPECT_EQ(bgra->planeCount(), 1);
    // 101 pixels at 4 bytes give 404 bytes, which rounds up to the next multiple of 64, 448.
    EXPECT_EQ(bgra->stride(0), 448);
    auto nv12 = PixelBuffer::create(101, 7, PixelFormat::yuv420f);
    ASSERT_TRUE(nv12);
    EXPECT_EQ(nv12->planeCount(), 2);
    // The 101 luma bytes round up to 128.
    EXPECT_EQ(nv12->stride(0), 128);
    EXPECT_EQ(nv12->stride(1), 128);  // 51 CbCr pairs
    // The chroma plane has half the rows, rounded up: (7 + 1) / 2 = 4.
    EXPECT_EQ(nv12->planeHeight(1), 4);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(nv12->plane(1)) % 64, 0u);
    EXPECT_EQ(pixelFormatName(PixelFormat::yuv420v), "420v");
    EXPECT_FALSE(PixelBuffer::create(0, 7, PixelFormat::bgra));
    // A zero width, and a height of 100,000, both give no buffer.
    EXPECT_FALSE(PixelBuffer::create(7, 100'000, PixelFormat::bgra));
}

TEST(PixelBufferPoolTest, AllocationThresholdAndRecycling) {
    auto [status, pool] = PixelBufferPool::create(64, 32, PixelFormat::yuv420f, 1);
    ASSERT_EQ(status, PixelStatus::ok);
    std::vector<PixelBufferPtr> held;
    for (int i = 0; i < 3; ++i) {
        // The threshold of 3 lets exactly three buffers be out, so the fourth request below is
        // refused.
        auto [s, buffer] = pool->createPixelBuffer(3);
        ASSERT_EQ(s, PixelStatus::ok);
        // A tag is set here so that the reuse below can show it was cleared.
        buffer->attachments.yCbCrMatrix = ColorCode::bt601;
        held.push_back(buffer);
    }
    EXPECT_EQ(pool->createPixelBuffer(3).first, PixelStatus::wouldExceedAllocationThreshold);
    EXPECT_EQ(pool->createPixelBuffer(0).first, PixelStatus::ok);  // no limit

    const PixelBuffer* returned = held.back().get();
    held.pop_back();
    // Only two remain: the popped buffer and the unnamed buffer from the unlimited request both
    // went back when their last reference dropped.
    EXPECT_EQ(pool->inUse(), 2);
    // With two out, the threshold admits one more. The test expects the most recently returned
    // memory back, not the buffer freed earlier.
    auto [s, again] = pool->createPixelBuffer(3);
    ASSERT_EQ(s, PixelStatus::ok);
    EXPECT_EQ(again.get(), returned);  // the same memory, its old tags gone
    EXPECT_EQ(again->attachments, ColorAttachments{});

    // Buffers outlive their pool.
    pool.reset();
    // Writing after the pool is gone checks that each buffer keeps its own memory alive.
    again->plane(0)[0] = 7;
    held.clear();
    again.reset();
}

TEST(PixelTransferTest, ConvertsBgraIntoEachRangeAndScales) {
    struct Case {
        PixelFormat format;
        int width, height;
        std::uint8_t white, black;
    };
    // Full range puts white and black at 255 and 0, video range at 235 and 16.
    const Case cases[] = {
        {PixelFormat::yuv420f, 64, 32, 255, 0},
        {PixelFormat::yuv420v, 64, 32, 235, 16},
        {PixelFormat::yuv420f, 40, 20, 255, 0},  // scaled
    };
    for (const auto& c : cases) {
        // A black 64x32 frame with a 16-pixel block at the top left, which the test expects to
        // read as white.
        auto source = test::solidFrame(64, 32, PixelFormat::bgra, 0);
        test::markBlock(*source, 0, 0, 16);
        auto destination = PixelBuffer::create(c.width, c.height, c.format);
        PixelTransfer transfer;
        ASSERT_EQ(transfer.scale(*source, *destination), PixelStatus::ok);
        // The box filter's fixed-point average may lose a step or two.
        EXPECT_NEAR(test::sampleAt(*destination, 1, 1), c.white, 2) << c.width;
        EXPECT_NEAR(test::sampleAt(*destination, c.width - 1, c.height - 1), c.black, 2) << c.width;
        // Grey has no colour: chroma sits in the middle.
        EXPECT_NEAR(destination->plane(1)[destination->stride(1) * 4 + 20], 128, 1);
    }
}

// Scaling works through the frame in strips; the result must be the one a
// whole-frame scale and conversion give, with no seam at any strip edge.
TEST(PixelTransferTest, ScalingBgraInStripsMatchesTheWholeFrame) {
    struct Case {
        int sourceWidth, sourceHeight, width, height;
    };
    const Case cases[] = {
        {1170, 2532, 886, 1918},  // a phone screen to the long edge of 1920
        {640, 256, 320, 128},     // an exact halving takes the library's own path
        {301, 203, 150, 131},     // odd edges, a last strip of 3 rows
        {200, 100, 180, 64},      // a single strip
    };
    // A fixed seed makes the noise, and so any failure, repeat from run to run.
    std::mt19937 random(7);
    for (const auto& c : cases) {
        for (const auto format : {PixelFormat::yuv420f, PixelFormat::yuv420v}) {
            auto source = PixelBuffer::create(c.sourceWidth, c.sourceHeight, PixelFormat::bgra);
            // Only width * 4 bytes per row are filled, so the stride padding stays untouched.
            for (int y = 0; y < c.sourceHeight; ++y)
                for (int x = 0; x < c.sourceWidth * 4; ++x)
                    source->plane(0)[y * source->stride(0) + x] = static_cast<std::uint8_t>(random());

            auto strips = PixelBuffer::create(c.width, c.height, format);
            PixelTransfer transfer;
            ASSERT_EQ(transfer.scale(*source, *strips), PixelStatus::ok);

            std::vector<std::uint8_t> whole(static_cast<std::size_t>(c.width) * c.height * 4);
            // libyuv returns 0 on success; its output is tightly packed at width * 4 bytes per
            // row.
            ASSERT_EQ(libyuv::ARGBScale(source->plane(0), source->stride(0), c.sourceWidth, c.sourceHeight,
                                        whole.data(), c.width * 4, c.width, c.height, libyuv::kFilterBox),
                      0);
            auto expected = PixelBuffer::create(c.width, c.height, format);
            auto wholeFrame = PixelBuffer::create(c.width, c.height, PixelFormat::bgra);
            // The packed result is copied into a padded BGRA buffer because the transfer works on
            // PixelBuffers.
            libyuv::CopyPlane(whole.data(), c.width * 4, wholeFrame->plane(0), wholeFrame->stride(0), c.width * 4,
                              c.height);
            // Source and destination are the same size, so this pass only converts.
            ASSERT_EQ(PixelTransfer().scale(*wholeFrame, *expected), PixelStatus::ok);

            for (int plane = 0; plane < 2; ++plane) {
                // Only the meaningful bytes are compared, never the padding. For chroma this is
                // whole CbCr pairs: an odd width such as 151 gives 76 pairs, 152 bytes.
                const int bytes = plane == 0 ? c.width : (c.width + 1) / 2 * 2;
                for (int y = 0; y < strips->planeHeight(plane); ++y) {
                    ASSERT_EQ(0, std::memcmp(strips->plane(plane) + y * strips->stride(plane),
                                             expected->plane(plane) + y * expected->stride(plane), bytes))
                        << c.sourceWidth << "x" << c.sourceHeight << " plane " << plane << " row " << y;
                }
            }
        }
    }
}

TEST(PixelTransferTest, YCbCrScalingKeepsItsRange) {
    PixelTransfer transfer;
    auto source = test::solidFrame(64, 32, PixelFormat::yuv420v, 100);
    auto same = PixelBuffer::create(32, 16, PixelFormat::yuv420v);
    ASSERT_EQ(transfer.scale(*source, *same), PixelStatus::ok);
    // Halving a flat frame leaves its luma exactly 100.
    EXPECT_EQ(test::sampleAt(*same, 5, 5), 100);
    auto other = PixelBuffer::create(32, 16, PixelFormat::yuv420f);
    // YCbCr input is refused when the output has another range or is BGRA.
    EXPECT_EQ(transfer.scale(*source, *other), PixelStatus::invalidArgument);
    auto bgra = PixelBuffer::create(32, 16, PixelFormat::bgra);
    EXPECT_EQ(transfer.scale(*source, *bgra), PixelStatus::invalidArgument);
}

}  // namespace
}  // namespace tabloom::plat
