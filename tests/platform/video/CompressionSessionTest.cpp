/*
 * Tests the H.264 compression session: what it refuses, that it lets go of a BGRA frame as soon as
 * the frame is submitted, and how its output samples are laid out. Results reach the handler
 * through a queue of a ManualScheduler. Handlers therefore run only when the test calls
 * runUntilIdle, and pendingCount shows whether any work was queued.
 */
#include "platform/video/CompressionSession.h"

#include <gtest/gtest.h>

#include "platform/base/ManualScheduler.h"
#include "platform/video/PixelBufferPool.h"
#include "support/TestFrames.h"

namespace tabloom::plat {
namespace {

// One handler call's status, flags and sample, kept so they can be checked after the scheduler has
// run.
struct Output {
    int status = 0;
    std::uint32_t flags = 0;
    std::shared_ptr<const CompressedSample> sample;
};

TEST(CompressionSessionTest, RefusesWhatItCannotDo) {
    ManualScheduler scheduler;
    auto queue = scheduler.makeQueue("out");
    // Sizes 15 and 65 are refused while 64 by 32 is accepted; create returns its status together
    // with the session.
    EXPECT_EQ(CompressionSession::create(15, 64, queue).first, CompressionStatus::invalidArgument);
    EXPECT_EQ(CompressionSession::create(65, 64, queue).first, CompressionStatus::invalidArgument);
    auto [status, session] = CompressionSession::create(64, 32, queue);
    ASSERT_EQ(status, CompressionStatus::ok);
    EXPECT_EQ(session->setProperty(CompressionProperty::allowFrameReordering, true),
              CompressionStatus::propertyNotSupported);
    EXPECT_EQ(session->setProperty(CompressionProperty::profileLevel, std::string("H264_High_AutoLevel")),
              CompressionStatus::propertyNotSupported);
    // averageBitRate wants an integer above zero: a bool is the wrong type and zero is out of
    // range, and both give invalidArgument, while unsupported properties answer
    // propertyNotSupported instead.
    EXPECT_EQ(session->setProperty(CompressionProperty::averageBitRate, true), CompressionStatus::invalidArgument);
    EXPECT_EQ(session->setProperty(CompressionProperty::averageBitRate, std::int64_t{0}), CompressionStatus::invalidArgument);
    auto handler = [](int, std::uint32_t, std::shared_ptr<const CompressedSample>) {};
    // A 66-wide frame does not match the 64-wide session, and MediaTime::invalid() is refused as a
    // timestamp; both are turned away before any encoding.
    EXPECT_EQ(session->encodeFrame(test::solidFrame(66, 32, PixelFormat::yuv420f, 1), MediaTime::fromMilliseconds(0),
                                   false, handler),
              CompressionStatus::invalidArgument);
    EXPECT_EQ(session->encodeFrame(test::solidFrame(64, 32, PixelFormat::yuv420f, 1), MediaTime::invalid(), false,
                                   handler),
              CompressionStatus::invalidArgument);
    session->invalidate();
    EXPECT_EQ(session->encodeFrame(test::solidFrame(64, 32, PixelFormat::yuv420f, 1), MediaTime::fromMilliseconds(0),
                                   false, handler),
              CompressionStatus::invalidated);
    // None of the refused calls, nor the one after invalidate, queued work on the output queue.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

// A screen frame is the largest buffer of the capture path: the session must
// not hold a BGRA frame while it waits for the encoder.
TEST(CompressionSessionTest, BgraFrameIsFreeOnceSubmitted) {
    ManualScheduler scheduler;
    auto [status, session] = CompressionSession::create(64, 32, scheduler.makeQueue("out"));
    ASSERT_EQ(status, CompressionStatus::ok);
    auto [poolStatus, pool] = PixelBufferPool::create(64, 32, PixelFormat::bgra, 1);
    ASSERT_EQ(poolStatus, PixelStatus::ok);
    int outputs = 0;
    for (int i = 0; i < 3; ++i) {
        // The pool's threshold of 1 allows only one buffer out at a time, so this call succeeds
        // only if the session has dropped the previous frame.
        auto frame = pool->createPixelBuffer(1).second;
        ASSERT_TRUE(frame) << "the previous frame was not returned";
        test::markBlock(*frame, i * 8, 0, 8);
        ASSERT_EQ(session->encodeFrame(std::move(frame), MediaTime::fromMilliseconds(i * 33), false,
                                       [&](int s, std::uint32_t, std::shared_ptr<const CompressedSample> sample) {
                                           EXPECT_EQ(s, CompressionStatus::ok);
                                           EXPECT_TRUE(sample);
                                           ++outputs;
                                       }),
                  CompressionStatus::ok);
        // This is checked right after encodeFrame and before the scheduler runs: the session has
        // already released the pool buffer while its output is still pending.
        EXPECT_EQ(pool->inUse(), 0);
    }
    scheduler.runUntilIdle();
    EXPECT_EQ(outputs, 3);
}

TEST(CompressionSessionTest, LengthPrefixedOutputWithParameterSetsApart) {
    ManualScheduler scheduler;
    auto [status, session] = CompressionSession::create(64, 32, scheduler.makeQueue("out"));
    ASSERT_EQ(status, CompressionStatus::ok);
    std::vector<Output> outputs;
    auto handler = [&](int s, std::uint32_t f, std::shared_ptr<const CompressedSample> sample) {
        outputs.push_back({s, f, std::move(sample)});
    };
    // Frame 2 asks for a keyframe and frame 0 is the first of the stream, so only frame 1 is
    // expected to have notSync set.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(session->encodeFrame(test::busyFrame(64, 32, PixelFormat::yuv420f, i),
                                       MediaTime::fromMilliseconds(i * 33), i == 2, handler),
                  CompressionStatus::ok);
    // Frames queued before invalidation are still reported.
    session->invalidate();
    // Handlers wait for the scheduler even after invalidate.
    EXPECT_TRUE(outputs.empty());
    scheduler.runUntilIdle();
    ASSERT_EQ(outputs.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const auto& out = outputs[static_cast<std::size_t>(i)];
        ASSERT_EQ(out.status, CompressionStatus::ok);
        EXPECT_EQ(out.flags, 0u);
        ASSERT_TRUE(out.sample);
        EXPECT_EQ(out.sample->notSync, i == 1);
        const auto& format = *out.sample->formatDescription;
        ASSERT_EQ(format.parameterSets.size(), 2u);
        // The low five bits of a NAL header give its type: 7 is an SPS and 8 a PPS. These are
        // carried in the format description, not in the sample data.
        EXPECT_EQ(format.parameterSets[0][0] & 0x1f, 7);
        EXPECT_EQ(format.parameterSets[1][0] & 0x1f, 8);
        EXPECT_EQ(format.parameterSets[0][1], 77);  // profile_idc: Main
        // Walk the 4-byte lengths: they cover the data exactly and hold no SPS or PPS.
        const auto& data = out.sample->data;
        std::size_t offset = 0;
        while (offset + 4 <= data.size()) {
            // Each length is a big-endian 4-byte value; for example, bytes 00 00 01 2c give 300,
            // so the next unit starts 304 bytes on.
            const std::size_t length = (std::size_t{data[offset]} << 24) | (std::size_t{data[offset + 1]} << 16) |
                                       (std::size_t{data[offset + 2]} << 8) | data[offset + 3];
            ASSERT_GT(length, 0u);
            const int type = data[offset + 4] & 0x1f;
            EXPECT_NE(type, 7);
            EXPECT_NE(type, 8);
            offset += 4 + length;
        }
        // Landing exactly on the end shows there are no trailing bytes and no length running past
        // the data.
        EXPECT_EQ(offset, data.size());
    }
}

}  // namespace
}  // namespace tabloom::plat
