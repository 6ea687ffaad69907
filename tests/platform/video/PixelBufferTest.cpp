/*
 * Tests the layout of PixelBuffer planes, the pool's allocation threshold and reuse, and
 * PixelTransfer's conversion of BGRA into the full-range and video-range 4:2:0 formats with
 * scaling. Two tests compare PixelTransfer against a reference byte for byte. The first checks
 * strip-wise scaling against libyuv's whole-frame box scale followed by an unscaled conversion.
 * The second checks redoing only the changed regions against converting the whole changed picture.
 * The last test checks that scaling between YCbCr buffers keeps the range and refuses anything
 * else.
 */
#include <gtest/gtest.h>
#include <libyuv.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/video/PixelBufferPool.h"
#include "platform/video/PixelTransfer.h"
#include "support/TestFrames.h"

namespace tabloom::plat {
namespace {

TEST(PixelBufferTest, PlanesAndAlignedStrides) {
    auto bgra = PixelBuffer::create(101, 7, PixelFormat::bgra);
    ASSERT_TRUE(bgra);
    EXPECT_EQ(bgra->planeCount(), 1);
    // Rows are padded to multiples of 64 bytes: 101 BGRA pixels take 404 bytes, which round up to
    // 448.
    EXPECT_EQ(bgra->stride(0), 448);
    auto nv12 = PixelBuffer::create(101, 7, PixelFormat::yuv420f);
    ASSERT_TRUE(nv12);
    EXPECT_EQ(nv12->planeCount(), 2);
    // 101 luma bytes round up to 128; chroma covers (101+1)/2 = 51 interleaved pairs, or 102
    // bytes, also rounded to 128, over (7+1)/2 = 4 rows.
    EXPECT_EQ(nv12->stride(0), 128);
    EXPECT_EQ(nv12->stride(1), 128);  // 51 CbCr pairs
    EXPECT_EQ(nv12->planeHeight(1), 4);
    // The chroma plane also begins on a 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(nv12->plane(1)) % 64, 0u);
    EXPECT_EQ(pixelFormatName(PixelFormat::yuv420v), "420v");
    // A zero width and a height of 100 000 are both refused with null.
    EXPECT_FALSE(PixelBuffer::create(0, 7, PixelFormat::bgra));
    EXPECT_FALSE(PixelBuffer::create(7, 100'000, PixelFormat::bgra));
}

TEST(PixelBufferPoolTest, AllocationThresholdAndRecycling) {
    auto [status, pool] = PixelBufferPool::create(64, 32, PixelFormat::yuv420f, 1);
    ASSERT_EQ(status, PixelStatus::ok);
    std::vector<PixelBufferPtr> held;
    // Three buffers, each tagged, are held under a threshold of 3, so a fourth request with the
    // same threshold must fail.
    for (int i = 0; i < 3; ++i) {
        auto [s, buffer] = pool->createPixelBuffer(3);
        ASSERT_EQ(s, PixelStatus::ok);
        buffer->attachments.yCbCrMatrix = ColorCode::bt601;
        held.push_back(buffer);
    }
    EXPECT_EQ(pool->createPixelBuffer(3).first, PixelStatus::wouldExceedAllocationThreshold);
    // The unlimited buffer is a temporary and goes straight back to the pool, which is why inUse
    // reads 2 after one more is dropped.
    EXPECT_EQ(pool->createPixelBuffer(0).first, PixelStatus::ok);  // no limit

    const PixelBuffer* returned = held.back().get();
    held.pop_back();
    EXPECT_EQ(pool->inUse(), 2);
    auto [s, again] = pool->createPixelBuffer(3);
    ASSERT_EQ(s, PixelStatus::ok);
    // With two buffers free, the pool is expected to hand out the one just given back.
    EXPECT_EQ(again.get(), returned);  // the same memory, its old tags gone
    EXPECT_EQ(again->attachments, ColorAttachments{});

    // Buffers outlive their pool.
    pool.reset();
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
    // Full range spans 0 to 255 and video range 16 to 235; the third case also scales 64x32 down
    // to 40x20.
    const Case cases[] = {
        {PixelFormat::yuv420f, 64, 32, 255, 0},
        {PixelFormat::yuv420v, 64, 32, 235, 16},
        {PixelFormat::yuv420f, 40, 20, 255, 0},  // scaled
    };
    for (const auto& c : cases) {
        // The source is filled with 0 and has a 16-pixel block marked at the top-left. Pixel (1,1)
        // lies inside the block at every size, since 16 source pixels become 10 at width 40, and
        // the bottom-right corner lies outside it.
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
    // A fixed seed makes each failing case reproducible.
    std::mt19937 random(7);
    for (const auto& c : cases) {
        for (const auto format : {PixelFormat::yuv420f, PixelFormat::yuv420v}) {
            auto source = PixelBuffer::create(c.sourceWidth, c.sourceHeight, PixelFormat::bgra);
            // Only the visible width*4 bytes of each row are filled; stride padding is left as it
            // was.
            for (int y = 0; y < c.sourceHeight; ++y)
                for (int x = 0; x < c.sourceWidth * 4; ++x)
                    source->plane(0)[y * source->stride(0) + x] = static_cast<std::uint8_t>(random());

            auto strips = PixelBuffer::create(c.width, c.height, format);
            PixelTransfer transfer;
            ASSERT_EQ(transfer.scale(*source, *strips), PixelStatus::ok);

            std::vector<std::uint8_t> whole(static_cast<std::size_t>(c.width) * c.height * 4);
            // The reference scales the whole BGRA frame in one libyuv call into a packed buffer
            // with a stride of width*4. It then converts that buffer at the same size, so only the
            // scaling path differs from the strip-wise one.
            ASSERT_EQ(libyuv::ARGBScale(source->plane(0), source->stride(0), c.sourceWidth, c.sourceHeight,
                                        whole.data(), c.width * 4, c.width, c.height, libyuv::kFilterBox),
                      0);
            auto expected = PixelBuffer::create(c.width, c.height, format);
            auto wholeFrame = PixelBuffer::create(c.width, c.height, PixelFormat::bgra);
            libyuv::CopyPlane(whole.data(), c.width * 4, wholeFrame->plane(0), wholeFrame->stride(0), c.width * 4,
                              c.height);
            ASSERT_EQ(PixelTransfer().scale(*wholeFrame, *expected), PixelStatus::ok);

            for (int plane = 0; plane < 2; ++plane) {
                // Only visible bytes are compared: a luma row holds width bytes, and a CbCr row
                // holds one pair per two columns rounded up, so width 301 gives 302.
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

// A screen picture that changed only inside some regions, redone only there
// over what was made of the picture before, is byte for byte what converting
// and scaling the whole picture makes: the regions reach far enough for the
// scaler's filter and for whole chroma samples, at every scale.
TEST(PixelTransferTest, RedoingOnlyTheChangedRegionsMakesTheWholePicture) {
    const struct {
        const char* name;
        int sourceWidth, sourceHeight, width, height;
        // Regions are given as x, y, width and height in source pixels.
        std::vector<PixelRegion> regions;
    } cases[] = {
        {"one region, scaled", 2560, 1440, 1920, 1080, {{1000, 600, 400, 300}}},
        {"several, scaled", 2560, 1440, 1920, 1080, {{0, 0, 50, 40}, {2000, 100, 300, 30}, {1201, 1203, 7, 5}}},
        {"at the edges, odd places", 2560, 1440, 1920, 1080, {{2555, 1437, 5, 3}, {0, 719, 1, 1}, {1279, 0, 3, 1440}}},
        {"halved", 3840, 2160, 1920, 1080, {{1001, 333, 401, 299}, {3839, 0, 1, 1}}},
        {"a phone screen to 1920", 1170, 2532, 886, 1918, {{501, 1201, 99, 101}, {0, 2531, 1170, 1}}},
        {"a pixel less", 1367, 769, 1366, 768, {{3, 5, 17, 11}, {1360, 760, 7, 9}}},
        {"unscaled", 1920, 1080, 1920, 1080, {{1001, 333, 401, 299}, {0, 0, 1, 1}, {1919, 1079, 1, 1}}},
        {"unscaled, odd edges", 301, 203, 301, 203, {{299, 201, 2, 2}, {0, 0, 3, 3}, {150, 101, 1, 1}}},
        {"overlapping", 2560, 1440, 1920, 1080, {{100, 100, 300, 300}, {200, 200, 300, 300}}},
        {"nothing changed", 2560, 1440, 1920, 1080, {}},
    };
    std::uint32_t seed = 1;
    // Writes a fresh 32-bit pixel at each position of the region; seed keeps counting across calls
    // instead of restarting.
    auto noise = [&](PixelBuffer& frame, const PixelRegion& region) {
        for (int y = region.y; y < region.y + region.height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(frame.plane(0) + static_cast<std::ptrdiff_t>(y) * frame.stride(0));
            for (int x = region.x; x < region.x + region.width; ++x) row[x] = test::mixBits(++seed);
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = PixelBuffer::create(c.sourceWidth, c.sourceHeight, PixelFormat::bgra);
        // before is noise everywhere, and after copies it and re-noises only the regions. The two
        // pictures therefore differ only inside the regions, and in the "nothing changed" case not
        // at all.
        noise(*before, {0, 0, c.sourceWidth, c.sourceHeight});
        auto after = PixelBuffer::create(c.sourceWidth, c.sourceHeight, PixelFormat::bgra);
        libyuv::ARGBCopy(before->plane(0), before->stride(0), after->plane(0), after->stride(0), c.sourceWidth,
                         c.sourceHeight);
        for (const auto& region : c.regions) noise(*after, region);
        for (const auto format : {PixelFormat::yuv420f, PixelFormat::yuv420v}) {
            SCOPED_TRACE(pixelFormatName(format));
            PixelTransfer transfer;
            auto previous = PixelBuffer::create(c.width, c.height, format);
            auto whole = PixelBuffer::create(c.width, c.height, format);
            auto redone = PixelBuffer::create(c.width, c.height, format);
            // previous is the old picture converted whole, and whole is the new one converted
            // whole. redone starts from previous and is redone only over the regions of the new
            // picture, and it must equal whole.
            ASSERT_EQ(transfer.scale(*before, *previous), PixelStatus::ok);
            ASSERT_EQ(transfer.scale(*after, *whole), PixelStatus::ok);
            ASSERT_EQ(transfer.scaleRegions(*after, *previous, *redone, c.regions), PixelStatus::ok);
            for (int plane = 0; plane < 2; ++plane) {
                const int bytes = plane == 0 ? c.width : (c.width + 1) / 2 * 2;
                for (int y = 0; y < whole->planeHeight(plane); ++y) {
                    ASSERT_EQ(0, std::memcmp(redone->plane(plane) + y * redone->stride(plane),
                                             whole->plane(plane) + y * whole->stride(plane), bytes))
                        << "plane " << plane << " row " << y;
                }
            }
        }
    }
    // Only a BGRA picture over one made in the destination's format and size.
    PixelTransfer transfer;
    auto nv12 = test::solidFrame(64, 32, PixelFormat::yuv420f, 9);
    auto bgra = test::solidFrame(64, 32, PixelFormat::bgra, 9);
    auto out = PixelBuffer::create(64, 32, PixelFormat::yuv420f);
    const PixelRegion one{0, 0, 8, 8};
    // In order, these refuse an NV12 source, then a previous picture in video rather than full
    // range, then one half as wide as the destination.
    EXPECT_EQ(transfer.scaleRegions(*nv12, *nv12, *out, {&one, 1}), PixelStatus::invalidArgument);
    EXPECT_EQ(transfer.scaleRegions(*bgra, *test::solidFrame(64, 32, PixelFormat::yuv420v, 9), *out, {&one, 1}),
              PixelStatus::invalidArgument);
    EXPECT_EQ(transfer.scaleRegions(*bgra, *test::solidFrame(32, 32, PixelFormat::yuv420f, 9), *out, {&one, 1}),
              PixelStatus::invalidArgument);
}

TEST(PixelTransferTest, YCbCrScalingKeepsItsRange) {
    PixelTransfer transfer;
    auto source = test::solidFrame(64, 32, PixelFormat::yuv420v, 100);
    auto same = PixelBuffer::create(32, 16, PixelFormat::yuv420v);
    ASSERT_EQ(transfer.scale(*source, *same), PixelStatus::ok);
    // A flat plane keeps its value when scaled, so reading back exactly 100 shows the video-range
    // samples went through unconverted.
    EXPECT_EQ(test::sampleAt(*same, 5, 5), 100);
    auto other = PixelBuffer::create(32, 16, PixelFormat::yuv420f);
    // The same source cannot be scaled into full range or into BGRA.
    EXPECT_EQ(transfer.scale(*source, *other), PixelStatus::invalidArgument);
    auto bgra = PixelBuffer::create(32, 16, PixelFormat::bgra);
    EXPECT_EQ(transfer.scale(*source, *bgra), PixelStatus::invalidArgument);
}

}  // namespace
}  // namespace tabloom::plat
