/*
 * Tests BurstBoost, which watches encoded frame sizes and decides when to raise the bitrate above
 * its base for a while, when to skip that because the uplink has no headroom, and when to go back
 * to base. Each onFrame call gives a time in ms, a size in bytes, whether the frame is a keyframe
 * and whether there is headroom. It returns an optional Boost, Skip or Restore. The tests read the
 * state directly: the one-second window of non-keyframe sizes, its byte total, the stored keyframe
 * sizes, the boost deadline and the last skip time.
 */
#include "broadcast/BurstBoost.h"

#include <gtest/gtest.h>

namespace tabloom {
namespace {

// Defaults: a boost lasts 2000 ms, a burst means window bytes × 800 above base × 125, and a
// keyframe is starved below 15 % of the stored median.
BurstBoostSettings boostSettings(int percent, int durationMs = 2000, int triggerPercent = 125,
                                 int starvedKeyPercent = 15) {
    BurstBoostSettings s;
    s.percent = percent;
    s.durationMs = durationMs;
    s.triggerPercent = triggerPercent;
    s.starvedKeyPercent = starvedKeyPercent;
    return s;
}

TEST(BurstBoostTest, NothingIsRecordedWhenNoBoostIsPossible) {
    struct Case {
        int base;
        int percent;
    };
    // Percent 100 never boosts; 300 % of 12 Mbps is capped at 12 Mbps, which is no boost.
    for (Case c : {Case{2'500'000, 100}, Case{12'000'000, 300}}) {
        BurstBoost boost(c.base, 12'000'000, boostSettings(c.percent));
        EXPECT_FALSE(boost.onFrame(1000, 10'000'000, false, true));
        EXPECT_FALSE(boost.onFrame(1001, 5000, true, true));
        EXPECT_TRUE(boost.window.empty());
        EXPECT_EQ(boost.windowBytes, 0);
        EXPECT_TRUE(boost.keyframes.empty());
    }
    // A zero-byte frame does not enter the window even when a boost is possible.
    BurstBoost zero(2'500'000, 12'000'000, boostSettings(300));
    EXPECT_FALSE(zero.onFrame(1000, 0, false, true));
    EXPECT_TRUE(zero.window.empty());
}

TEST(BurstBoostTest, BurstBoostsAtTheThresholdPlusOneByteAndExpires) {
    BurstBoost boost(2'500'000, 12'000'000, boostSettings(300, 2000, 125));
    // 2,500,000 x 125 = 390,625 x 800: exactly at the threshold is no burst.
    EXPECT_FALSE(boost.onFrame(10'000, 200'000, false, true));
    // 200,000 + 190,625 = 390,625 bytes within one second, which is exactly the threshold. The
    // 1-byte frame at 10,200 tips it over.
    EXPECT_FALSE(boost.onFrame(10'100, 190'625, false, true));
    auto action = boost.onFrame(10'200, 1, false, true);
    ASSERT_TRUE(action);
    // The boosted rate is 2,500,000 × 300 % = 7,500,000, under the 12,000,000 cap. The reason
    // carries the window total.
    EXPECT_EQ(*action, BurstBoost::Action(BurstBoost::Boost{7'500'000, false, "burst windowBytes=390626"}));
    // The deadline is 10,200 + 2000 ms.
    EXPECT_EQ(boost.boostUntilMs, 12'200u);

    // While boosting nothing new triggers, however large the frames.
    EXPECT_FALSE(boost.onFrame(11'000, 5'000'000, false, true));
    EXPECT_FALSE(boost.onFrame(12'199, 10, false, true));
    // At exactly the deadline the boost ends, while 12,199 is still inside it.
    action = boost.onFrame(12'200, 10, false, true);
    ASSERT_TRUE(action);
    EXPECT_EQ(*action, BurstBoost::Action(BurstBoost::Restore{2'500'000, "expired"}));
    // Restoring also empties the window, so the bytes that caused the burst cannot start a new
    // boost at once.
    EXPECT_FALSE(boost.boostUntilMs);
    EXPECT_TRUE(boost.window.empty());
    EXPECT_EQ(boost.windowBytes, 0);
}

TEST(BurstBoostTest, StarvedKeyframeAgainstTheMedianOfStoredKeyframes) {
    auto primed = [] {
        BurstBoost boost(2'500'000, 12'000'000, boostSettings(300, 2000, 125, 15));
        // All three keyframes come at 1000 ms with headroom. Sorted, they are 80k, 100k and 120k,
        // with a median of 100,000, and 15 % of that is 15,000.
        for (int size : {100'000, 120'000, 80'000}) EXPECT_FALSE(boost.onFrame(1000, size, true, true));
        return boost;
    };
    BurstBoost notStarved = primed();
    // 15,000 is not below the bound, so nothing happens. In the next case 14,999 is below it and
    // boosts.
    EXPECT_FALSE(notStarved.onFrame(2000, 15'000, true, true));

    BurstBoost starved = primed();
    auto action = starved.onFrame(2000, 14'999, true, true);
    ASSERT_TRUE(action);
    EXPECT_EQ(*action, BurstBoost::Action(BurstBoost::Boost{7'500'000, true, "starvedKeyframe bytes=14999"}));
    // Keyframe bytes never enter the window; at most 4 sizes are kept.
    EXPECT_TRUE(starved.window.empty());
    EXPECT_EQ(starved.keyframes, (std::vector<int>{100'000, 120'000, 80'000, 14'999}));
    // A fifth keyframe pushes out the oldest, 100,000.
    starved.onFrame(2100, 50'000, true, true);
    EXPECT_EQ(starved.keyframes, (std::vector<int>{120'000, 80'000, 14'999, 50'000}));

    BurstBoost single(2'500'000, 12'000'000, boostSettings(300));
    EXPECT_FALSE(single.onFrame(1000, 100'000, true, true));
    // One earlier keyframe is not enough to call even a 1-byte keyframe starved.
    EXPECT_FALSE(single.onFrame(2000, 1, true, true));
}

TEST(BurstBoostTest, StarvedReasonWinsOverABurst) {
    BurstBoost boost(2'500'000, 12'000'000, boostSettings(300));
    boost.onFrame(1000, 100'000, true, false);
    boost.onFrame(1001, 100'000, true, false);
    boost.onFrame(1002, 390'626, false, false);  // a burst, reported as a skip
    // With the skip record cleared, the frame at 1003 meets both a burst still in the window and a
    // starved keyframe against the median of 100,000. The keyframe's reason is the one reported.
    boost.lastSkipMs.reset();
    auto action = boost.onFrame(1003, 10, true, true);
    ASSERT_TRUE(action);
    EXPECT_EQ(std::get<BurstBoost::Boost>(*action).reason, "starvedKeyframe bytes=10");
    EXPECT_TRUE(std::get<BurstBoost::Boost>(*action).keyframe);
}

TEST(BurstBoostTest, SkipsWithoutHeadroomAtMostOncePerDuration) {
    BurstBoost boost(2'500'000, 12'000'000, boostSettings(300, 2000, 125));
    // Each 400,000-byte frame is over the 390,625 threshold on its own, and there is never any
    // headroom.
    auto at = [&](std::uint64_t ms) { return boost.onFrame(ms, 400'000, false, false); };
    auto first = at(10'000);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, BurstBoost::Action(BurstBoost::Skip{"burst windowBytes=400000 uplinkBusy"}));
    // At 10,500, which is 500 ms after the first skip and inside the 2000 ms duration, nothing is
    // reported. At 12,100, which is 2,100 ms later, a skip is reported again.
    EXPECT_FALSE(at(10'500));
    auto third = at(12'100);
    ASSERT_TRUE(third);
    EXPECT_TRUE(std::holds_alternative<BurstBoost::Skip>(*third));
    // A skip never sets a boost deadline.
    EXPECT_FALSE(boost.boostUntilMs);
}

TEST(BurstBoostTest, LosingHeadroomRestoresOnTheNextFrame) {
    BurstBoost boost(2'500'000, 12'000'000, boostSettings(300, 2000, 125));
    ASSERT_TRUE(boost.onFrame(1000, 400'000, false, true));
    // Losing headroom ends the boost at once instead of waiting for the 2000 ms to run out.
    auto action = boost.onFrame(1100, 10, false, false);
    ASSERT_TRUE(action);
    EXPECT_EQ(*action, BurstBoost::Action(BurstBoost::Restore{2'500'000, "uplinkBusy"}));
}

TEST(BurstBoostTest, WindowKeepsEntriesYoungerThanOneSecond) {
    // A high trigger keeps the boost out of the way.
    BurstBoost kept(2'500'000, 12'000'000, boostSettings(300, 2000, 100'000));
    kept.onFrame(1000, 500, false, true);
    kept.onFrame(1999, 700, false, true);
    // 1000 and 1999 are 999 ms apart, so both stay. At 2000 the first entry is a full 1000 ms old
    // and is dropped.
    EXPECT_EQ(kept.windowBytes, 1200);
    EXPECT_EQ(kept.window.size(), 2u);

    BurstBoost expired(2'500'000, 12'000'000, boostSettings(300, 2000, 100'000));
    expired.onFrame(1000, 500, false, true);
    expired.onFrame(2000, 700, false, true);
    EXPECT_EQ(expired.windowBytes, 700);
    ASSERT_EQ(expired.window.size(), 1u);
    EXPECT_EQ(expired.window.front().ms, 2000u);
}

TEST(BurstBoostTest, MedianOfOddAndEvenCounts) {
    EXPECT_EQ(BurstBoost::median({100'000, 120'000, 80'000}), 100'000);
    EXPECT_EQ(BurstBoost::median({3, 1}), 2);
    EXPECT_EQ(BurstBoost::median({4, 1, 2, 7}), 3);  // (2 + 4) / 2
    // With an even count the two middle values are averaged in integer division, so (1 + 2) / 2
    // gives 1.
    EXPECT_EQ(BurstBoost::median({1, 2}), 1);         // truncating
}

}  // namespace
}  // namespace tabloom
