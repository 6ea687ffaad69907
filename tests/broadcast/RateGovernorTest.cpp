/*
 * Tests RateGovernor, which adds up the bytes and elapsed time of frames that are not excluded
 * and, once a window of windowMs is full, may propose a new bitrate setpoint. The cases show the
 * proposal scaling the maximum bitrate by target over measured rate, rounding up to a multiple of
 * 50,000 bps and respecting a floor. They also show it ignoring a measured rate no more than 10 %
 * above target and a step of less than 5 %.
 */
#include "broadcast/RateGovernor.h"

#include <gtest/gtest.h>

namespace tabloom {
namespace {

// The settings take kbps, while the governor's setpoint, floor and target are in bps.
RateGovernorSettings rate(int targetKbps, int minKbps = 1500, int windowMs = 10'000) {
    RateGovernorSettings s;
    s.targetKbps = targetKbps;
    s.minBitrateKbps = minKbps;
    s.windowMs = windowMs;
    return s;
}

// A first frame, then 100 frames 100 ms apart: one full window of 10 s.
std::optional<int> feedWindow(RateGovernor& governor, int frameBytes, std::uint64_t startMs = 0) {
    // The first frame's bytes are not counted; it only starts the clock, so 100 more frames 100 ms
    // apart fill the 10 s window and only the last of them may return a change.
    EXPECT_FALSE(governor.onFrame(startMs, 999'999, false));
    std::optional<int> result;
    for (int i = 1; i <= 100; ++i) {
        auto r = governor.onFrame(startMs + 100u * static_cast<unsigned>(i), frameBytes, false);
        if (i < 100) {
            EXPECT_FALSE(r);
        }
        result = r;
    }
    return result;
}

TEST(RateGovernorTest, DisabledGovernorNeverChanges) {
    // A target of 0 disables the governor.
    RateGovernor governor(4'000'000, rate(0));
    EXPECT_FALSE(governor.enabled);
    EXPECT_FALSE(feedWindow(governor, 500'000));
    EXPECT_EQ(governor.setpoint, 4'000'000);
    // When disabled, it does not even keep the clock.
    EXPECT_FALSE(governor.lastMs);
}

TEST(RateGovernorTest, SetPointsForMeasuredRates) {
    struct Case {
        int frameBytes;  // per 100 ms
        int maxBitrate;
        int minKbps;
        std::optional<int> expected;
    };
    // Case 3: 34,376 bytes per 100 ms is 2,750,080 bps, and 4,000,000 * 2,500,000 / 2,750,080 =
    // 3,636,257, which rounds up to 3,650,000.
    const Case cases[] = {
        {50'000, 4'000'000, 1500, 2'500'000},  // 4.0 Mbps measured: 2.5 x 4.0 / 4.0
        {34'375, 4'000'000, 1500, std::nullopt},  // 2.75 Mbps: exactly 10 % above
        {34'376, 4'000'000, 1500, 3'650'000},  // just above: 3,636,257 rounds to 3,650,000
        {200'000, 4'000'000, 1530, 1'550'000},  // below the floor: 1,530,000 rounds to 1,550,000
        {200'000, 4'000'000, 1000, 1'000'000},  // proposed 625,000 -> floor 1,000,000
    };
    for (const auto& c : cases) {
        RateGovernor governor(c.maxBitrate, rate(2500, c.minKbps));
        EXPECT_EQ(feedWindow(governor, c.frameBytes), c.expected) << c.frameBytes;
        EXPECT_EQ(governor.setpoint, c.expected.value_or(c.maxBitrate));
        // Every full window is reset, whether or not it changed the setpoint.
        EXPECT_EQ(governor.measuredMs, 0u);
        EXPECT_EQ(governor.bytes, 0);
    }
}

TEST(RateGovernorTest, ChangesOfLessThanFivePercentAreIgnored) {
    // Any window more than 10 % over the target proposes at least a 9 % cut,
    // so the floor is what makes the step small here.
    for (auto [minKbps, expected] : {std::pair{1900, std::optional<int>{1'900'000}}, std::pair{1950, std::optional<int>{}}}) {
        RateGovernor governor(2'000'000, rate(1000, minKbps));
        EXPECT_EQ(feedWindow(governor, 50'000), expected) << minKbps;
        EXPECT_EQ(governor.setpoint, expected.value_or(2'000'000));
    }
}

TEST(RateGovernorTest, PausesCountAsOneSecondAndExcludedFramesMoveOnlyTheClock) {
    RateGovernor governor(4'000'000, rate(2500));
    governor.onFrame(0, 1, false);
    // A 60 s gap adds only 1000 ms, and the frame's 1000 bytes count.
    governor.onFrame(60'000, 1000, false);
    EXPECT_EQ(governor.measuredMs, 1000u);
    EXPECT_EQ(governor.bytes, 1000);

    // Excluded frames move lastMs but add neither bytes nor time.
    governor.onFrame(60'100, 5000, true);
    governor.onFrame(60'400, 5000, true);
    EXPECT_EQ(governor.measuredMs, 1000u);
    EXPECT_EQ(governor.bytes, 1000);
    EXPECT_EQ(governor.lastMs, 60'400u);
    // Time is measured from the last excluded frame at 60,400, so it grows by 100 ms.
    governor.onFrame(60'500, 7, false);
    EXPECT_EQ(governor.measuredMs, 1100u);
    EXPECT_EQ(governor.bytes, 1007);

    // A clock that steps back adds no time.
    governor.onFrame(50'000, 3, false);
    EXPECT_EQ(governor.measuredMs, 1100u);
}

TEST(RateGovernorTest, FloorNeverExceedsTheMaximum) {
    // The floor of 1,500,000 is cut down to the 1,000,000 maximum, and the setpoint starts at the
    // maximum.
    RateGovernor governor(1'000'000, rate(500, 1500));
    EXPECT_EQ(governor.floor, 1'000'000);
    EXPECT_EQ(governor.target, 500'000);
    EXPECT_EQ(governor.setpoint, 1'000'000);
}

}  // namespace
}  // namespace tabloom
