/*
 * Tests CaptureStreamer, which takes captured frames and decides, from the controls the
 * application sends, whether and how often to encode them. It sends the encoded units over a
 * loopback link to a test peer, and it publishes log lines and status records. The fixture builds
 * it on a ManualScheduler, so its queued work runs only when the test pumps or runs the scheduler.
 * Controls reach the streamer through the peer's connection 0, and packets are read back from what
 * that peer received. Log lines and statuses are collected under a mutex and read through lines()
 * and events().
 */
#include "broadcast/CaptureStreamer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "LoopbackPeer.h"

namespace tabloom {
namespace {

using test::pumpUntil;

// Encoding on, not stopping, at fps frames per second.
EncoderControl enabling(int fps = 8) {
    EncoderControl control;
    control.enabled = true;
    control.stop = false;
    control.fps = fps;
    return control;
}

class CaptureStreamerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The port callback hands the streamer the peer's port. SetUp waits for the
        // "loopback_ready" status and the peer's connection, then clears the log so that each test
        // sees only its own lines.
        streamer = CaptureStreamer::make(
            [this](const std::string& line) {
                std::lock_guard guard(mutex);
                logLines.push_back(line);
            },
            [this](const CaptureStreamer::Status& status) {
                std::lock_guard guard(mutex);
                statuses.push_back(status);
            },
            scheduler, [port = peer.port()] { return std::optional(port); });
        streamer->start();
        ASSERT_TRUE(pumpUntil(scheduler, [this] { return events().back() == "loopback_ready"; }));
        ASSERT_TRUE(peer.waitForConnections(1));
        std::lock_guard guard(mutex);
        logLines.clear();
    }
    void TearDown() override {
        // The streamer is dropped first and the scheduler then run until idle. Members are
        // destroyed in reverse order, so the peer and the collected records still exist while that
        // leftover work runs.
        streamer.reset();
        scheduler.runUntilIdle();
    }

    void send(const EncoderControl& control) {
        // The transmitter's control count must rise past its value before the send. That way the
        // next step runs only after the streamer has read the control.
        const auto before = streamer->transmitter().snapshot().counters.controls;
        peer.send(0, control.header().encoded());
        ASSERT_TRUE(pumpUntil(scheduler, [&] { return streamer->transmitter().snapshot().counters.controls > before; }));
    }
    void frame(std::int64_t ptsMs, std::uint32_t orientation = 1) {
        auto buffer = plat::PixelBuffer::create(64, 48, plat::PixelFormat::bgra);
        for (int y = 0; y < 48; ++y) {
            // Every row is filled with one byte value, (y × 5 + ptsMs) truncated to 8 bits, so
            // frames at different times differ.
            std::fill_n(buffer->plane(0) + y * buffer->stride(0), 64 * 4, static_cast<std::uint8_t>(y * 5 + ptsMs));
        }
        streamer->process(buffer, plat::MediaTime::fromMilliseconds(ptsMs), orientation);
    }
    std::vector<test::Packet> packets(std::size_t atLeast) {
        std::vector<test::Packet> result;
        EXPECT_TRUE(pumpUntil(scheduler, [&] {
            // The peer's predicate returns true at once, after copying the packets seen so far on
            // connection 0. pumpUntil repeats this until at least atLeast packets are there.
            peer.waitFor([&](const auto& received, const auto&) {
                result = test::packetsIn(received[0]);
                return true;
            });
            return result.size() >= atLeast;
        }));
        return result;
    }
    std::vector<std::string> events() {
        std::lock_guard guard(mutex);
        std::vector<std::string> names;
        for (const auto& status : statuses) {
            names.push_back(status["event"]);
        }
        return names;
    }
    std::vector<std::string> lines() {
        std::lock_guard guard(mutex);
        return logLines;
    }
    static bool isKeyframe(const test::Packet& packet) {
        return (VideoSampleHeader::decode(packet.payload)->flags & VideoSampleHeader::keyframeFlag) != 0;
    }

    plat::ManualScheduler scheduler;
    test::LoopbackPeer peer;
    std::shared_ptr<CaptureStreamer> streamer;
    std::mutex mutex;
    std::vector<std::string> logLines;
    std::vector<CaptureStreamer::Status> statuses;
};

// The capture asks before it grabs: a frame is taken unless the pacing
// would thin it out.
TEST_F(CaptureStreamerTest, EncodesNothingUntilEnabledThenPacesFromTheLastSubmittedFrame) {
    auto takes = [&](std::int64_t ms) { return streamer->takesFrameAt(plat::MediaTime::fromMilliseconds(ms)); };
    // Before enabling, the frame at 500 is still taken but only counted as disabled.
    EXPECT_TRUE(takes(500)) << "frames are seen while encoding is off";
    frame(500);
    scheduler.runUntilIdle();
    EXPECT_EQ(streamer->counters().disabled, 1);
    EXPECT_EQ(streamer->counters().submitted, 0);

    send(enabling(8));
    EXPECT_TRUE(takes(1000));
    // At 8 fps the interval is 125 ms. 1000 is sent; 1100 is only 100 ms later and is paced out;
    // 1125 is exactly 125 ms later and is sent; 1200 is 75 ms after 1125 and is paced out.
    for (std::int64_t pts : {1000, 1100, 1125, 1200}) {
        EXPECT_EQ(takes(pts), pts != 1100 && pts != 1200) << pts;
        frame(pts);
        scheduler.runUntilIdle();
    }
    auto counters = streamer->counters();
    EXPECT_EQ(counters.submitted, 2);
    EXPECT_EQ(counters.paced, 2);

    auto sent = packets(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header.timestampMs, 1000u);
    EXPECT_EQ(sent[1].header.timestampMs, 1125u);
    EXPECT_EQ(VideoSampleHeader::decode(sent[0].payload)->flags, 3u) << "first unit: keyframe with SPS/PPS";
    EXPECT_FALSE(isKeyframe(sent[1]));
    // seq numbers the sent units from 0.
    EXPECT_EQ(VideoSampleHeader::decode(sent[1].payload)->seq, 1u);

    // A forced keyframe does not let an old or equal time through.
    EncoderControl keyframeNow = enabling(8);
    keyframeNow.keyframeNow = true;
    send(keyframeNow);
    EXPECT_TRUE(takes(1126)) << "a forced keyframe is not held back by the interval";
    // 1125 equals the last submitted time, so it is paced out even though a keyframe is owed. 1126
    // goes through as that keyframe.
    frame(1125);
    EXPECT_EQ(streamer->counters().paced, 3);
    frame(1126);
    sent = packets(3);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].header.timestampMs, 1126u);
    EXPECT_TRUE(isKeyframe(sent[2]));
}

TEST_F(CaptureStreamerTest, SkipsCongestedFramesKeepingAForcedKeyframeAndTurnsLandscapeFrames) {
    // At 30 fps, frames 100 ms apart are never paced out.
    EncoderControl control = enabling(30);
    control.ddzLandscape = true;
    send(control);
    // Three frames wait in the encoder (its output queue is not run): the link is congested.
    frame(1000);
    frame(1100);
    frame(1200);
    frame(1300, 6);  // turns landscape handling on: a keyframe is forced
    // With three frames still waiting, the fourth frame counts as congested and is skipped, but
    // the keyframe it forced stays owed.
    EXPECT_EQ(streamer->counters().congested, 1);
    EXPECT_EQ(packets(3).size(), 3u);

    frame(1301, 6);  // only 1 ms later, but the forced keyframe makes it due
    auto sent = packets(4);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(isKeyframe(sent[3]));
    // Landscape orientation 6 turns the 64×48 frame into a 48×64 unit and counts one rotation.
    EXPECT_EQ(sent[3].header.width, 48u);
    EXPECT_EQ(sent[3].header.height, 64u);
    EXPECT_EQ(streamer->counters().rotated, 1);

    // Going back to orientation 1 turns rotation off, which forces another keyframe at the
    // original width and leaves a log line about the change.
    frame(1400, 1);
    sent = packets(5);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_TRUE(isKeyframe(sent[4]));
    EXPECT_EQ(sent[4].header.width, 64u);
    const auto log = lines();
    EXPECT_NE(std::find(log.begin(), log.end(), "画面方向 1 → 旋转 none(强制关键帧)"), log.end());
}

TEST_F(CaptureStreamerTest, PublishesAStatusRecordOfThirtyKeys) {
    // The first record is the one published at start. Every value in it must be a non-null
    // primitive.
    const auto first = statuses.front();
    std::set<std::string> keys;
    for (const auto& [key, value] : first.items()) {
        keys.insert(key);
        EXPECT_TRUE(value.is_primitive() && !value.is_null()) << key;
    }
    const std::set<std::string> expected = {
        "at_ms", "event", "connected", "encoding", "fps", "kbps", "buffer", "seq", "frames", "paced",
        "congested", "submitted", "emitted", "keyframes", "send_failed", "rotated", "rotate_failed",
        "orientation", "ddz_landscape", "encoder_sessions", "encoder_dropped", "encoder_errors",
        "encoder_resized", "encoded_buffer", "tx_sent", "tx_bytes", "tx_backlog_drops", "tx_not_ready",
        "tx_inflight_bytes", "loopback_connects"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(first["event"], "started");
    EXPECT_EQ(first["buffer"], "0x0");
    EXPECT_EQ(first["encoded_buffer"], "0x0");
    EXPECT_EQ(first["connected"], false);
    // The manual clock has not moved since the start, so the first record carries the clock's
    // current wall time.
    EXPECT_EQ(first["at_ms"], scheduler.clock().wallMs());
    EXPECT_EQ(statuses.back()["connected"], true);

    // Frames publish at most every five seconds.
    send(enabling(8));
    const auto before = statuses.size();
    frame(1000, 8);
    // Neither the frame at 0 s nor the one at 4.9 s on the manual clock publishes. The frame after
    // a further 0.1 s does, and its record keeps the last event and counts all three frames.
    scheduler.manualClock().advance(4.9);
    frame(2000, 8);
    scheduler.runUntilIdle();
    EXPECT_EQ(statuses.size(), before);
    scheduler.manualClock().advance(0.1);
    frame(3000, 8);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return statuses.size() == before + 1; }));
    const auto& later = statuses.back();
    EXPECT_EQ(later["event"], "encoder_on");
    EXPECT_EQ(later["buffer"], "64x48");
    EXPECT_EQ(later["frames"], 3);
    EXPECT_EQ(later["orientation"], 8);
    EXPECT_EQ(later["encoding"], true);
    EXPECT_EQ(later["encoded_buffer"], "64x48");
    EXPECT_EQ(later["encoder_sessions"], 1);
}

TEST_F(CaptureStreamerTest, ReportsEachControlChangeOnce) {
    send(enabling(8));
    // The repeated identical control adds no line. Setting keyframeNow changes only the request
    // field, headroom has a line of its own, and losing the link writes an "off" control line.
    send(enabling(8));
    EncoderControl keyframeNow = enabling(8);
    keyframeNow.keyframeNow = true;
    send(keyframeNow);
    EncoderControl headroom = enabling(8);
    headroom.boostHeadroom = true;
    send(headroom);
    peer.close(0);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return events().back() == "loopback_lost"; }));

    const std::string settings = " fps=8 kbps=4000 关键帧间隔=16 关键帧请求=";
    const std::string rest = " 补码率=100%/2000ms 码率闭环目标=0kbps/下限1500kbps";
    std::vector<std::string> log = lines();
    // Lines starting with the loopback prefix are the link's own lines, so they are left out of
    // the comparison.
    log.erase(std::remove_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("回环", 0) == 0; }),
              log.end());
    EXPECT_EQ(log, (std::vector<std::string>{
                       "编码控制(主App下发):开启" + settings + "false" + rest,
                       "编码控制(主App下发):开启" + settings + "true" + rest,
                       "上行余量=有(补码率可用)",
                       "编码控制(回环断开):关闭" + settings + "false" + rest,
                   }));
    // The link's loss notes "encoder_off" and then "loopback_lost" at once:
    // only the newer record reaches the sink.
    EXPECT_EQ(events(), (std::vector<std::string>{"started", "loopback_ready", "encoder_on", "loopback_lost"}));
}

TEST_F(CaptureStreamerTest, StopNotesFinishedAndThenTheLinkCloses) {
    send(enabling(8));
    // stop publishes "finished" and its log line right away, but the link stays open. A control
    // sent afterwards is still counted by the transmitter and changes neither the events nor the
    // log.
    streamer->stop();
    scheduler.runUntilIdle();
    EXPECT_EQ(events().back(), "finished");
    EXPECT_EQ(lines().back(), "扩展停止");
    // The link is still open: a control the application sends now is not obeyed.
    send(enabling(24));
    scheduler.runUntilIdle();
    EXPECT_EQ(events().back(), "finished");
    EXPECT_EQ(lines().back(), "扩展停止");
    // After 0.3 s on the scheduler the link closes, which adds "loopback_lost" with encoding
    // false, and the peer sees connection 0 end.
    scheduler.advance(0.3);
    EXPECT_EQ(events(), (std::vector<std::string>{"started", "loopback_ready", "encoder_on", "finished",
                                                  "loopback_lost"}));
    EXPECT_EQ(statuses.back()["encoding"], false);
    ASSERT_TRUE(peer.waitFor([](const auto&, const auto& ended) { return ended[0]; }));
}

// A flood of events while the sink is busy keeps one record waiting, the
// newest, instead of one per event.
TEST_F(CaptureStreamerTest, KeepsOnlyTheNewestStatusWaiting) {
    const auto before = statuses.size();
    const auto queued = scheduler.pendingCount();
    for (int i = 0; i < 1000; ++i) {
        streamer->note(i % 2 == 0 ? "系统暂停录屏" : "系统恢复录屏");
    }
    // A thousand notes add at most one task to the scheduler. Running it delivers one record, for
    // i = 999, which is odd, so it holds the second of the two events.
    EXPECT_LE(scheduler.pendingCount(), queued + 1);
    scheduler.runUntilIdle();
    ASSERT_EQ(statuses.size(), before + 1);
    EXPECT_EQ(statuses.back()["event"], "系统恢复录屏");

    streamer->note("系统暂停录屏");
    scheduler.runUntilIdle();
    ASSERT_EQ(statuses.size(), before + 2) << "a later event is written again";
    EXPECT_EQ(statuses.back()["event"], "系统暂停录屏");
}

}  // namespace
}  // namespace tabloom
