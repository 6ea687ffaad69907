#include <gtest/gtest.h>

#include "platform/PixelBufferPool.h"
#include "platform/PixelTransfer.h"
#include "support/TestFrames.h"

namespace tabloom::plat {
namespace {

TEST(PixelBufferTest, PlanesAndAlignedStrides) {
    auto bgra = PixelBuffer::create(101, 7, PixelFormat::bgra);
    ASSERT_TRUE(bgra);
    EXPECT_EQ(bgra->planeCount(), 1);
    EXPECT_EQ(bgra->stride(0), 448);
    auto nv12 = PixelBuffer::create(101, 7, PixelFormat::yuv420f);
    ASSERT_TRUE(nv12);
    EXPECT_EQ(nv12->planeCount(), 2);
    EXPECT_EQ(nv12->stride(0), 128);
    EXPECT_EQ(nv12->stride(1), 128);  // 51 CbCr pairs
    EXPECT_EQ(nv12->planeHeight(1), 4);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(nv12->plane(1)) % 64, 0u);
    EXPECT_EQ(pixelFormatName(PixelFormat::yuv420v), "420v");
    EXPECT_FALSE(PixelBuffer::create(0, 7, PixelFormat::bgra));
    EXPECT_FALSE(PixelBuffer::create(7, 100'000, PixelFormat::bgra));
}

TEST(PixelBufferPoolTest, AllocationThresholdAndRecycling) {
    auto [status, pool] = PixelBufferPool::create(64, 32, PixelFormat::yuv420f, 1);
    ASSERT_EQ(status, PixelStatus::ok);
    std::vector<PixelBufferPtr> held;
    for (int i = 0; i < 3; ++i) {
        auto [s, buffer] = pool->createPixelBuffer(3);
        ASSERT_EQ(s, PixelStatus::ok);
        buffer->attachments.yCbCrMatrix = ColorCode::bt601;
        held.push_back(buffer);
    }
    EXPECT_EQ(pool->createPixelBuffer(3).first, PixelStatus::wouldExceedAllocationThreshold);
    EXPECT_EQ(pool->createPixelBuffer(0).first, PixelStatus::ok);  // no limit

    const PixelBuffer* returned = held.back().get();
    held.pop_back();
    EXPECT_EQ(pool->inUse(), 2);
    auto [s, again] = pool->createPixelBuffer(3);
    ASSERT_EQ(s, PixelStatus::ok);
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
    const Case cases[] = {
        {PixelFormat::yuv420f, 64, 32, 255, 0},
        {PixelFormat::yuv420v, 64, 32, 235, 16},
        {PixelFormat::yuv420f, 40, 20, 255, 0},  // scaled
    };
    for (const auto& c : cases) {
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

TEST(PixelTransferTest, YCbCrScalingKeepsItsRange) {
    PixelTransfer transfer;
    auto source = test::solidFrame(64, 32, PixelFormat::yuv420v, 100);
    auto same = PixelBuffer::create(32, 16, PixelFormat::yuv420v);
    ASSERT_EQ(transfer.scale(*source, *same), PixelStatus::ok);
    EXPECT_EQ(test::sampleAt(*same, 5, 5), 100);
    auto other = PixelBuffer::create(32, 16, PixelFormat::yuv420f);
    EXPECT_EQ(transfer.scale(*source, *other), PixelStatus::invalidArgument);
    auto bgra = PixelBuffer::create(32, 16, PixelFormat::bgra);
    EXPECT_EQ(transfer.scale(*source, *bgra), PixelStatus::invalidArgument);
}

}  // namespace
}  // namespace tabloom::plat
