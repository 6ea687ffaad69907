/*
 * Tests a frame rotator that turns BGRA and YUV 4:2:0 pixel buffers by quarter and half turns into
 * buffers drawn from a pool, reporting through an onLog callback. The cases check output sizes and
 * where pixels land, that the pool caps how many turned buffers may be held at once and is rebuilt
 * by reset() or a new format, and that handing in the same buffer with the same turn returns the
 * cached result. They also check that a turn of none returns the input without taking the lock
 * that real turns hold, and that colour tags are copied or defaulted.
 */
#include "broadcast/FrameRotator.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "support/TestFrames.h"

namespace tabloom {
namespace {

using plat::PixelFormat;

// Collects every log line so a test can assert exactly which pool messages were written, or that
// none were.
struct Rotator {
    FrameRotator rotator;
    std::vector<std::string> lines;
    Rotator() {
        rotator.onLog = [this](const std::string& line) { lines.push_back(line); };
    }
};

TEST(FrameRotatorTest, OutputSizes) {
    struct Case {
        int width, height;
        FrameRotation rotation;
        // A pair of zeros marks a case the rotator must refuse.
        int outWidth, outHeight;  // 0: refused
    };
    const Case cases[] = {
        {2532, 1170, FrameRotation::cw90, 1170, 2532},
        {2532, 1170, FrameRotation::ccw90, 1170, 2532},
        {2532, 1170, FrameRotation::r180, 2532, 1170},
        {1171, 2531, FrameRotation::cw90, 2530, 1170},
        {1171, 2531, FrameRotation::r180, 1170, 2530},
        {40, 15, FrameRotation::cw90, 0, 0},  // 14 wide after the turn
        {15, 40, FrameRotation::r180, 0, 0},
    };
    // Pool setup and the logged line must not depend on format, so every case runs for both
    // layouts.
    for (auto format : {PixelFormat::bgra, PixelFormat::yuv420f}) {
        for (const auto& c : cases) {
            Rotator r;
            auto out = r.rotator.rotate(test::solidFrame(c.width, c.height, format, 40), c.rotation);
            // Refused sizes must neither return a buffer nor log, so refusal happens before any
            // pool is made.
            if (c.outWidth == 0) {
                EXPECT_FALSE(out);
                EXPECT_TRUE(r.lines.empty());
                continue;
            }
            // 1171x2531 turned is 2531x1171, and each edge is rounded down to even, giving
            // 2530x1170; the 180-degree turn rounds the same way without swapping.
            ASSERT_TRUE(out) << c.width << "x" << c.height;
            EXPECT_EQ(out->width(), c.outWidth);
            EXPECT_EQ(out->height(), c.outHeight);
            EXPECT_EQ(out->format(), format);
        }
    }
}

// A mark in the top-left corner of a 64x32 frame shows where each turn puts it.
TEST(FrameRotatorTest, TurnsTheImageInTheNamedDirection) {
    struct Case {
        FrameRotation rotation;
        int markX, markY;  // where the mark lands
    };
    const Case cases[] = {
        {FrameRotation::cw90, 31 - 2, 2},    // top right of a 32x64 frame
        {FrameRotation::ccw90, 2, 63 - 2},   // bottom left
        {FrameRotation::r180, 63 - 2, 31 - 2},  // bottom right of a 64x32 frame
    };
    for (auto format : {PixelFormat::bgra, PixelFormat::yuv420f, PixelFormat::yuv420v}) {
        for (const auto& c : cases) {
            auto source = test::solidFrame(64, 32, format, 0);
            // Fills the 6x6 block at the origin with 255, so 36 samples in any output must be 255.
            test::markBlock(*source, 0, 0, 6);
            Rotator r;
            auto out = r.rotator.rotate(source, c.rotation);
            ASSERT_TRUE(out);
            // Turning 64x32 clockwise gives 32x64 and sends the top-left block to x 26..31, y
            // 0..5, so (29, 2) lies inside it.
            EXPECT_EQ(test::sampleAt(*out, c.markX, c.markY), 255) << frameRotationName(c.rotation);
            EXPECT_EQ(test::sampleAt(*out, 2, 2), 0);
            int marked = 0;
            for (int y = 0; y < out->height(); ++y)
                for (int x = 0; x < out->width(); ++x) marked += test::sampleAt(*out, x, y) == 255;
            // Exactly 36 marked samples shows the block was moved whole, with no sample lost or
            // repeated.
            EXPECT_EQ(marked, 36);
        }
    }
}

TEST(FrameRotatorTest, NoneHandsBackTheSameBufferWithoutTheLock) {
    Rotator r;
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    // This callback blocks inside the clockwise turn's pool setup, which runs under the rotator's
    // lock, until the test releases it.
    r.rotator.onLog = [&](const std::string&) {
        entered.set_value();
        released.wait();
    };
    auto landscape = test::solidFrame(64, 32, PixelFormat::bgra, 10);
    std::thread turning([&] { r.rotator.rotate(landscape, FrameRotation::cw90); });
    entered.get_future().wait();  // the other rotation now holds the lock
    auto upright = test::solidFrame(32, 64, PixelFormat::bgra, 10);
    // Had a none turn waited for the lock, this call would block forever, because release is only
    // set after it returns.
    EXPECT_EQ(r.rotator.rotate(upright, FrameRotation::none).get(), upright.get());
    release.set_value();
    turning.join();
}

TEST(FrameRotatorTest, PoolIsReusedUntilResetAndHoldsAtMostThreeBuffers) {
    Rotator r;
    auto source = test::solidFrame(2532, 1170, PixelFormat::yuv420f, 10);
    std::vector<plat::PixelBufferPtr> held;
    // All three requests produce 1170x2532 output from fresh source buffers, so they share one
    // pool, and the test holds every buffer it gets back.
    for (int i = 0; i < 3; ++i) {
        held.push_back(r.rotator.rotate(test::solidFrame(2532, 1170, PixelFormat::yuv420f, 10), FrameRotation::cw90));
        ASSERT_TRUE(held.back());
    }
    EXPECT_EQ(r.lines, std::vector<std::string>{"转正缓冲池 1170x2532 旋转=cw90"});
    // A counter-clockwise turn of this source has the same output size and format, so it uses the
    // same full pool and fails with the busy status instead of creating a second pool.
    EXPECT_FALSE(r.rotator.rotate(source, FrameRotation::ccw90));
    EXPECT_EQ(r.lines.back(), "转正缓冲池忙 status=" + std::to_string(plat::PixelStatus::wouldExceedAllocationThreshold));

    held.erase(held.begin());
    // Once one held buffer is freed, the pool can serve again without being rebuilt, so no new
    // line is logged.
    EXPECT_TRUE(r.rotator.rotate(source, FrameRotation::ccw90));
    EXPECT_EQ(r.lines.size(), 2u);

    // reset() drops the pool, so the next turn logs a fresh pool named after its own turn.
    r.rotator.reset();
    EXPECT_TRUE(r.rotator.rotate(source, FrameRotation::ccw90));
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines.back(), "转正缓冲池 1170x2532 旋转=ccw90");

    // A new format is a new pool.
    EXPECT_TRUE(r.rotator.rotate(test::solidFrame(2532, 1170, PixelFormat::bgra, 10), FrameRotation::r180));
    EXPECT_EQ(r.lines.back(), "转正缓冲池 2532x1170 旋转=r180");
}

// A still screen hands in the very same buffer again: it is turned once.
TEST(FrameRotatorTest, TheSameBufferAgainGetsTheSamePictureTurnedOnce) {
    Rotator r;
    const auto source = test::solidFrame(640, 360, PixelFormat::bgra, 10);
    const auto upright = r.rotator.rotate(source, FrameRotation::cw90);
    ASSERT_TRUE(upright);
    // The same buffer with the same turn returns the earlier output object itself, not another
    // turned copy.
    EXPECT_EQ(r.rotator.rotate(source, FrameRotation::cw90), upright);
    const auto other = r.rotator.rotate(source, FrameRotation::ccw90);
    ASSERT_TRUE(other);
    EXPECT_NE(other, upright) << "turned the other way: turned anew";
    // A different buffer with identical pixels is turned anew, so the cache is keyed on buffer
    // identity, not content.
    EXPECT_NE(r.rotator.rotate(test::solidFrame(640, 360, PixelFormat::bgra, 10), FrameRotation::ccw90), other);
    r.rotator.reset();
    EXPECT_NE(r.rotator.rotate(source, FrameRotation::ccw90), other);
}

TEST(FrameRotatorTest, ColourTagsFollowTheSourceOrDefaultToBt709) {
    Rotator r;
    auto untagged = test::solidFrame(64, 32, PixelFormat::yuv420v, 10);
    auto out = r.rotator.rotate(untagged, FrameRotation::cw90);
    ASSERT_TRUE(out);
    // An untagged YUV source gets code 1 for all three colour tags.
    EXPECT_EQ(out->attachments, (plat::ColorAttachments{1, 1, 1}));

    auto tagged = test::solidFrame(64, 32, PixelFormat::yuv420v, 10);
    tagged->attachments = {plat::ColorCode::bt2020, std::nullopt, plat::ColorCode::bt601};
    out = r.rotator.rotate(tagged, FrameRotation::cw90);
    ASSERT_TRUE(out);
    // Tags set on the source are copied; the one left empty falls back to 1 on its own.
    EXPECT_EQ(out->attachments, (plat::ColorAttachments{plat::ColorCode::bt2020, 1, plat::ColorCode::bt601}));
}

}  // namespace
}  // namespace tabloom
