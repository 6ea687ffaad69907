/*
 * Tests UplinkFlowControl by feeding it explicit timestamps in seconds rather than reading a
 * clock. Heartbeats noted with notePingSent and answered with notePong give round trips in
 * milliseconds and a queue age. Sends and completions feed the in-flight count and a five-second
 * send rate, and refreshBoostHeadroom combines these with the capture settings. Several tests read
 * its public fields directly.
 */
#include "link/UplinkFlowControl.h"

#include <gtest/gtest.h>

#include <limits>

namespace tabloom {
namespace {

TEST(UplinkFlowControl, EffectiveRateIsTheTargetOnlyWhenSetAndNotAboveTheBitrate) {
    struct Case {
        int target;
        std::int64_t bitrate;
        std::int64_t bytes;
    };
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    // Kilobits per second times 125 gives bytes per second, so 2500 gives 312,500 and 4000 gives
    // 500,000. A target of zero, a negative one or one above the bitrate falls back to the
    // bitrate. Results beyond the int64 range clamp to its largest or smallest value.
    for (auto c : {Case{2500, 4000, 312'500}, Case{0, 4000, 500'000}, Case{6000, 4000, 500'000},
                   Case{4000, 4000, 500'000}, Case{1, 4000, 125}, Case{-1, 4000, 500'000},
                   // A gateway's "bitrate_kbps" is not limited: saturate, never overflow.
                   Case{0, 1'000'000'000'000'000'000, most}, Case{0, most / 125, most / 125 * 125},
                   Case{0, most / 125 + 1, most}, Case{0, least, least}, Case{2500, most, 312'500}}) {
        auto capture = CaptureSettings::defaults;
        capture.rate.targetKbps = c.target;
        capture.bitrateKbps = c.bitrate;
        EXPECT_EQ(UplinkFlowControl::oneSecondOfVideoBytes(capture), c.bytes) << c.target << "/" << c.bitrate;
    }
}

TEST(UplinkFlowControl, QueueAgeCountsOnlyAfterTheFirstPong) {
    UplinkFlowControl flow;
    flow.notePingSent(1, 100.0);
    flow.notePingSent(2, 102.0);
    EXPECT_EQ(flow.queueAge(150.0), 0) << "no pong yet: however slow, no age";
    EXPECT_FALSE(flow.queueTooOld(150.0));

    // The round trip is in milliseconds: sent at 100.0 and answered at 103.0 gives 3000.
    ASSERT_EQ(flow.notePong(1, 103.0), 3000);
    // Age runs from the oldest unanswered ping, now the one sent at 102.0: 103.5 − 102.0 = 1.5 s,
    // which is exactly the limit.
    EXPECT_DOUBLE_EQ(flow.queueAge(103.5), 1.5);
    EXPECT_FALSE(flow.queueTooOld(103.5)) << "exactly the limit is not above it";
    EXPECT_TRUE(flow.queueTooOld(103.6));

    ASSERT_TRUE(flow.notePong(2, 104.0));
    EXPECT_EQ(flow.queueAge(200.0), 0) << "nothing outstanding";

    // After startConnection, queue age stays zero until this connection's own first pong, even
    // with a ping outstanding.
    flow.startConnection();
    flow.notePingSent(3, 300.0);
    EXPECT_EQ(flow.queueAge(310.0), 0) << "a new connection waits for its own first pong";
}

TEST(UplinkFlowControl, PongBookkeeping) {
    // Three outstanding heartbeats; which one is answered decides what stays.
    struct Case {
        double answered;
        std::optional<std::int64_t> rtt;
        std::vector<std::int64_t> remaining;
    };
    // A pong matches its heartbeat with the fraction dropped, so 3000.9 answers 3000. The answered
    // ping and every older one are removed. An unmatched pong leaves all three, returns no round
    // trip and does not count as a pong seen.
    for (const auto& c : {Case{1000, 3000, {2000, 3000}}, Case{3000.9, 1000, {}}, Case{2000, 2000, {3000}},
                          Case{4000, std::nullopt, {1000, 2000, 3000}}}) {
        UplinkFlowControl flow;
        flow.notePingSent(1000, 10.0);
        flow.notePingSent(2000, 11.0);
        flow.notePingSent(3000, 12.0);
        EXPECT_EQ(flow.notePong(c.answered, 13.0), c.rtt) << c.answered;
        std::vector<std::int64_t> keys;
        for (const auto& [t, sentAt] : flow.outstandingPings) keys.push_back(t);
        EXPECT_EQ(keys, c.remaining) << c.answered;
        EXPECT_EQ(flow.pongSeen, c.rtt.has_value());
    }
}

TEST(UplinkFlowControl, UnansweredHeartbeatsAreForgottenAfterThirtySeconds) {
    UplinkFlowControl flow;
    flow.notePingSent(1, 100.0);
    flow.notePingSent(2, 110.0);
    flow.notePingSent(3, 129.9);
    EXPECT_EQ(flow.outstandingPings.size(), 3u);
    flow.notePingSent(4, 130.0);  // the first is exactly 30 s old now
    EXPECT_EQ(flow.outstandingPings.count(1), 0u);
    // Pruning happens inside notePingSent: the entry exactly 30 s old goes, which leaves pings 2,
    // 3 and 4.
    EXPECT_EQ(flow.outstandingPings.size(), 3u);
}

TEST(UplinkFlowControl, KeyframeRequestSpacing) {
    struct Case {
        std::int64_t spacingMs;
        double secondAfter;
        bool allowed;
    };
    // With 250 ms spacing, a request 0.1 s later is refused and one exactly 0.25 s later passes. A
    // spacing of zero lets a second request through at the same instant.
    for (auto c : {Case{250, 0.1, false}, Case{250, 0.25, true}, Case{250, 0.3, true}, Case{0, 0.0, true}}) {
        UplinkFlowControl flow;
        flow.policy.keyframeRequestMinMs = c.spacingMs;
        ASSERT_TRUE(flow.takeKeyframeRequest(500.0));
        EXPECT_EQ(flow.takeKeyframeRequest(500.0 + c.secondAfter), c.allowed) << c.spacingMs << " " << c.secondAfter;
    }
}

TEST(UplinkFlowControl, BoostHeadroomNeedsQuietStreamingWithLittleInFlight) {
    auto capture = CaptureSettings::defaults;  // quiet 10 s, one second = 312,500 bytes
    auto settled = [] {
        UplinkFlowControl flow;
        flow.dropUntilKeyframe = false;
        flow.unsettledSince = 100.0;
        return flow;
    };
    struct Case {
        const char* name;
        std::function<void(UplinkFlowControl&)> change;
        bool streaming;
        double now;
        bool headroom;
    };
    std::vector<Case> cases{
        {"quiet for exactly burstQuietMs", [](auto&) {}, true, 110.0, true},
        {"not quiet long enough", [](auto&) {}, true, 109.99, false},
        {"not streaming", [](auto&) {}, false, 120.0, false},
        {"waiting for a keyframe", [](auto& f) { f.dropUntilKeyframe = true; }, true, 120.0, false},
        {"one second of video in flight", [](auto& f) { f.inflightBytes = 312'500; }, true, 120.0, true},
        {"more than one second in flight", [](auto& f) { f.inflightBytes = 312'501; }, true, 120.0, false},
        {"queue age at a third of the limit",
         [](auto& f) {
             // Pong 1 leaves only the 119.5 ping outstanding, so at 120.0 the age is 0.5 s, a
             // third of the 1.5 s limit, and headroom is still allowed.
             f.notePingSent(1, 110.0);
             f.notePingSent(2, 119.5);
             f.notePong(1, 111.0);
         },
         true, 120.0, true},
        {"queue age above a third of the limit",
         [](auto& f) {
             f.notePingSent(1, 110.0);
             f.notePingSent(2, 119.49);
             f.notePong(1, 111.0);
         },
         true, 120.0, false},
    };
    for (const auto& c : cases) {
        auto flow = settled();
        c.change(flow);
        auto changed = flow.refreshBoostHeadroom(c.streaming, capture, c.now);
        EXPECT_EQ(flow.boostHeadroom, c.headroom) << c.name;
        EXPECT_EQ(changed.has_value(), c.headroom) << c.name << ": reported only as a change";
        EXPECT_FALSE(flow.refreshBoostHeadroom(c.streaming, capture, c.now)) << c.name << ": no change, no report";
    }
}

TEST(UplinkFlowControl, SendRateOverTheLastFiveSeconds) {
    UplinkFlowControl flow;
    flow.noteSent(100'000, 94.5);  // 5.5 s old at 100
    flow.noteSent(312'500, 96.0);
    flow.noteSent(312'500, 100.0);
    // The window is 5 s: 625,000 bytes × 8 / 5 s is 1000 kbps, and this call prunes the 94.5
    // entry.
    EXPECT_EQ(flow.sendKbps(100.0), 1000);
    EXPECT_EQ(flow.sentHistory.size(), 2u) << "the old entry is removed";
    EXPECT_EQ(flow.sendKbps(101.0), 1000) << "5 s old still counts";
    // At 101.01 the 96.0 entry is over 5 s old, which leaves 312,500 bytes, or 500 kbps.
    EXPECT_EQ(flow.sendKbps(101.01), 500);

    UplinkFlowControl many;
    // None of the 700 same-instant entries is old enough to prune, yet the history still stops at
    // the fixed cap.
    for (int i = 0; i < 700; ++i) many.noteSent(1, 200.0);
    EXPECT_EQ(many.sentHistory.size(), UplinkFlowControl::sentHistoryLimit);
}

TEST(UplinkFlowControl, InFlightNeverGoesBelowZero) {
    UplinkFlowControl flow;
    flow.inflightBytes = 100;
    flow.noteSendCompleted(60);
    EXPECT_EQ(flow.inflightBytes, 40);
    // Completions clamp at zero, so 40 − 60 leaves 0.
    flow.noteSendCompleted(60);
    EXPECT_EQ(flow.inflightBytes, 0);
}

}  // namespace
}  // namespace tabloom
