/*
 * Tests LoopbackTransmitter against a real LoopbackPeer, with its timers and callbacks driven by a
 * ManualScheduler on the test thread. The fixture points the transmitter at a fixed port and
 * records its log lines, connection changes, encoder controls and send failures in plain vectors.
 * pumpUntil runs queued work until a condition holds, and advance moves the clock for reconnect
 * and stop delays. The cases cover packet framing, the unit size limit, in-flight admission,
 * parsing of packets sent back by the application, the growing retry delay, stopping, and refusing
 * a listener run by another user.
 */
#include "broadcast/LoopbackTransmitter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "LoopbackPeer.h"
#include "support/ForeignUser.h"

namespace tabloom {
namespace {

using test::LoopbackPeer;
using test::pumpUntil;

// The i * 7 byte pattern lets a payload comparison catch shifted or reordered bytes. The fixed
// size, timestamps and flags are the values the header checks expect.
EncodedAccessUnit unitOf(std::size_t size, bool keyframe = true, bool parameterSets = true) {
    EncodedAccessUnit unit;
    auto bytes = std::make_shared<Bytes>(size);
    for (std::size_t i = 0; i < size; ++i) {
        (*bytes)[i] = static_cast<std::uint8_t>(i * 7);
    }
    unit.annexB = std::move(bytes);
    unit.width = 886;
    unit.height = 1918;
    unit.ptsMs = 123456;
    unit.wallMs = 1'767'225'600'123;
    unit.isKeyframe = keyframe;
    unit.hasParameterSets = parameterSets;
    return unit;
}

class LoopbackTransmitterTest : public ::testing::Test {
protected:
    void make(std::uint16_t port) {
        // The port callback returns the same port on every call, reconnects included.
        transmitter = LoopbackTransmitter::make(scheduler, [port] { return std::optional(port); });
        // The callbacks capture the fixture, which outlives the transmitter it holds.
        transmitter->log = [this](const std::string& line) { logLines.push_back(line); };
        transmitter->onConnectionChange = [this](bool ready) { changes.push_back(ready); };
        transmitter->onEncoderControl = [this](const EncoderControl& control) { controls.push_back(control); };
        transmitter->onSendFailed = [this] { ++sendFailures; };
    }
    void connect(LoopbackPeer& peer) {
        make(peer.port());
        transmitter->start();
        // Waits until the first connection change arrives; it must be a single true.
        ASSERT_TRUE(pumpUntil(scheduler, [this] { return !changes.empty(); }));
        ASSERT_EQ(changes, std::vector<bool>{true});
        ASSERT_TRUE(peer.waitForConnections(1));
    }
    // True when only a timer waits (no socket event is still to be run), with its delay.
    bool nextTimer(double& delay) const {
        // With no deadline, or with one already due, work is still pending and pumpUntil keeps
        // running it. Only a deadline in the future counts as a waiting timer.
        const auto deadline = scheduler.nextDeadline();
        if (!deadline || *deadline <= scheduler.now()) {
            return false;
        }
        delay = *deadline - scheduler.now();
        return true;
    }
    std::size_t countLines(const std::string& prefix) const {
        // rfind at position 0 can match only at the start, so this counts the lines that begin
        // with prefix.
        return static_cast<std::size_t>(std::count_if(logLines.begin(), logLines.end(),
                                                      [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    plat::ManualScheduler scheduler;
    std::shared_ptr<LoopbackTransmitter> transmitter;
    std::vector<std::string> logLines;
    std::vector<bool> changes;
    std::vector<EncoderControl> controls;
    int sendFailures = 0;
};

TEST_F(LoopbackTransmitterTest, WritesEachUnitAsOneVideoSamplePacket) {
    LoopbackPeer peer;
    connect(peer);
    EXPECT_EQ(logLines, std::vector<std::string>{"回环已连接 conn#1,等待主 App 下发编码控制"});

    ASSERT_TRUE(transmitter->send(unitOf(5), 7));
    ASSERT_TRUE(transmitter->send(unitOf(3, false, false), 8));
    // The peer receiving both packets does not mean the transmitter has seen their completions.
    // Those run only when the scheduler is pumped, hence the second wait.
    ASSERT_TRUE(peer.waitFor([](const auto& received, const auto&) { return test::packetsIn(received[0]).size() == 2; }));
    ASSERT_TRUE(pumpUntil(scheduler, [this] { return transmitter->snapshot().counters.sent == 2; }));

    std::vector<test::Packet> packets;
    // waitFor with an always-true predicate only reads the recorded bytes under the peer's lock.
    peer.waitFor([&](const auto& received, const auto&) {
        packets = test::packetsIn(received[0]);
        return true;
    });
    ASSERT_EQ(packets.size(), 2u);
    // The payload length of 21 is the 16-byte sample header plus the 5 unit bytes, which start at
    // offset 16.
    EXPECT_EQ(packets[0].header, (PacketHeader{PacketKind::videoSample, 0, 886, 1918, 123456, 21}));
    auto sample = VideoSampleHeader::decode(packets[0].payload);
    ASSERT_TRUE(sample);
    // Flags are 3 for a keyframe with parameter sets. The second unit has neither, and its flags
    // are 0.
    EXPECT_EQ(*sample, (VideoSampleHeader{1'767'225'600'123, 7, 3}));
    EXPECT_EQ(Bytes(packets[0].payload.begin() + 16, packets[0].payload.end()), *unitOf(5).annexB);
    EXPECT_EQ(VideoSampleHeader::decode(packets[1].payload)->flags, 0u);
    EXPECT_EQ(VideoSampleHeader::decode(packets[1].payload)->seq, 8u);

    const auto snapshot = transmitter->snapshot();
    EXPECT_TRUE(snapshot.ready);
    EXPECT_EQ(snapshot.inflightBytes, 0);
    EXPECT_EQ(snapshot.inflightPackets, 0);
    EXPECT_EQ(snapshot.counters.connects, 1);
    // sentBytes counts whole packets: 53 - 21 = 51 - 19 = 32 bytes of packet header on each.
    EXPECT_EQ(snapshot.counters.sentBytes, 53 + 51);
}

TEST_F(LoopbackTransmitterTest, RefusesUnitsAboveEightMebibytes) {
    LoopbackPeer peer;
    connect(peer);
    // A unit of exactly maxUnitBytes is sent; the 8388609 in the log line shows that this limit is
    // 8,388,608 bytes.
    ASSERT_TRUE(transmitter->send(unitOf(LoopbackTransmitter::maxUnitBytes), 1));
    EXPECT_FALSE(transmitter->send(unitOf(LoopbackTransmitter::maxUnitBytes + 1), 2));
    EXPECT_EQ(transmitter->snapshot().counters.tooLarge, 1);
    EXPECT_EQ(countLines("访问单元过大 8388609 字节,丢弃 seq=2"), 1u);

    ASSERT_TRUE(peer.waitFor([](const auto& received, const auto&) { return !test::packetsIn(received[0]).empty(); }));
    std::uint32_t length = 0;
    peer.waitFor([&](const auto& received, const auto&) {
        length = test::packetsIn(received[0]).at(0).header.payloadLength;
        return true;
    });
    // 8,388,608 unit bytes plus the 16-byte sample header.
    EXPECT_EQ(length, 8'388'624u);
}

TEST_F(LoopbackTransmitterTest, AdmitsPacketsOnlyWithinTheInFlightLimits) {
    // Completions wait on the manual queue, so everything sent stays in flight.
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;  // access-unit sizes, sent in order
        std::vector<bool> admitted;
    };
    // 48 is the per-packet overhead beside the unit, 32 header bytes and 16 sample-header bytes,
    // so this unit leaves the in-flight bytes one below maxInflightBytes.
    const std::size_t justBelowBytes = LoopbackTransmitter::maxInflightBytes - 1 - 48;
    // The 100-byte unit is admitted although it takes the total past the limit, because admission
    // looks at the bytes already in flight; the 10-byte unit after it is refused.
    const std::vector<Case> cases = {
        {"sixteen packets, then a drop", std::vector<std::size_t>(17, 10),
         [] {
             std::vector<bool> v(17, true);
             v[16] = false;
             return v;
         }()},
        {"one byte below the byte limit admits one more", {justBelowBytes, 100, 10}, {true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer peer;
        // The fixture is shared across cases, and connect expects exactly one change.
        changes.clear();
        connect(peer);
        std::vector<bool> admitted;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            admitted.push_back(transmitter->send(unitOf(c.sizes[i]), static_cast<std::uint32_t>(i)));
        }
        EXPECT_EQ(admitted, c.admitted);
        // Each case refuses exactly one unit.
        EXPECT_EQ(transmitter->snapshot().counters.backlogDrops, 1);
        // Once the completions run, room is made again.
        ASSERT_TRUE(pumpUntil(scheduler, [this] { return transmitter->snapshot().inflightPackets == 0; }));
        EXPECT_TRUE(transmitter->send(unitOf(10), 99));
        // Dropping the transmitter and running the work that is left lets the next case build a
        // fresh one; this case's peer is destroyed at the end of the iteration.
        transmitter.reset();
        scheduler.runUntilIdle();
    }
}

TEST_F(LoopbackTransmitterTest, ReadsControlsAndReconnectsOnAFaultyReversePacket) {
    LoopbackPeer peer;
    connect(peer);

    EncoderControl control;
    control.enabled = true;
    control.stop = false;
    control.fps = 15;
    control.bitrateKbps = 6000;
    control.ddzLandscape = true;
    // The first header claims three payload bytes, which are appended after it. The transmitter
    // must skip that header together with its payload and apply only the plain copy that follows,
    // which controls reaching size 1 confirms.
    Bytes withPayload = control.header().encoded();
    withPayload[31] = 3;  // payloadLength 3: skipped, not applied
    withPayload.insert(withPayload.end(), {1, 2, 3});
    Bytes stream = withPayload;
    const Bytes plain = control.header().encoded();
    stream.insert(stream.end(), plain.begin(), plain.end());
    peer.send(0, stream);
    ASSERT_TRUE(pumpUntil(scheduler, [this] { return controls.size() == 1; }));
    EXPECT_EQ(controls[0], control);
    EXPECT_EQ(transmitter->snapshot().counters.controls, 1);

    PacketHeader oversized = control.header();
    oversized.payloadLength = LoopbackTransmitter::maxReversePayload + 1;
    // One byte over maxReversePayload (the log shows 1048577) ends the link instead of skipping
    // the payload.
    peer.send(0, oversized.encoded());
    ASSERT_TRUE(pumpUntil(scheduler, [this] { return changes.size() == 2; }));
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_EQ(countLines("回环反向包过大(1048577)→ 重连"), 1u);
    // While the link is down a send is refused and counted as notReady.
    EXPECT_FALSE(transmitter->send(unitOf(10), 1));
    EXPECT_EQ(transmitter->snapshot().counters.notReady, 1);

    // The first reconnect comes half a second later.
    scheduler.advance(0.49);
    EXPECT_EQ(peer.connectionCount(), 1u);
    // The reconnect fires at exactly 0.5 s and not before.
    scheduler.advance(0.01);
    ASSERT_TRUE(pumpUntil(scheduler, [this] { return changes.size() == 3; }));
    EXPECT_TRUE(peer.waitForConnections(2));
    EXPECT_EQ(countLines("回环已连接 conn#3"), 1u);
}

TEST_F(LoopbackTransmitterTest, RetriesWithAGrowingDelayUntilTheApplicationListens) {
    std::uint16_t port = 0;
    {
        LoopbackPeer probe;  // a port that is free again once the probe is gone
        port = probe.port();
    }
    make(port);
    transmitter->start();
    transmitter->start();  // a second start makes no second connection

    std::vector<double> delays;
    // Each round waits until only the retry timer remains, records its delay and moves the clock
    // straight to it.
    for (int attempt = 0; attempt < 11; ++attempt) {
        double delay = 0;
        ASSERT_TRUE(pumpUntil(scheduler, [&] { return nextTimer(delay); }));
        delays.push_back(delay);
        scheduler.advance(delay);
    }
    // The delay grows by 0.5 s with each failed attempt and stops growing at 5 s.
    const std::vector<double> expected = {0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5};
    ASSERT_EQ(delays.size(), expected.size());
    for (std::size_t i = 0; i < delays.size(); ++i) {
        EXPECT_NEAR(delays[i], expected[i], 1e-9) << i;
    }
    EXPECT_EQ(countLines("回环等待中(主 App 未监听?)"), 1u) << "only the first wait of a series is logged";
    // No connection change is reported while no listener accepts.
    EXPECT_TRUE(changes.empty());

    // The attempt already under way may catch the new listener; else the next one does.
    LoopbackPeer peer(port);
    ASSERT_TRUE(pumpUntil(scheduler, [this] {
        // Jumping to each due retry lets the transmitter reach the new listener without waiting in
        // real time.
        if (auto deadline = scheduler.nextDeadline(); deadline && changes.empty()) {
            scheduler.advance(*deadline - scheduler.now());
        }
        return !changes.empty();
    }));
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_TRUE(peer.waitForConnections(1));
}

TEST_F(LoopbackTransmitterTest, StopClosesTheLinkOnceAndForGood) {
    LoopbackPeer peer;
    connect(peer);
    // A 0.3 s stop delay: the link stays up for that long.
    transmitter->stop(0.3);
    scheduler.advance(0.29);
    EXPECT_EQ(changes, std::vector<bool>{true});
    // With a zero timeout, waitUntilClosed only reports whether the link is already closed.
    EXPECT_FALSE(transmitter->waitUntilClosed(std::chrono::milliseconds(0)));
    scheduler.advance(0.01);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(transmitter->waitUntilClosed(std::chrono::milliseconds(0))) << "the process may end now";
    EXPECT_FALSE(transmitter->send(unitOf(10), 1));
    EXPECT_EQ(transmitter->snapshot().counters.notReady, 1);
    // The peer sees its connection end.
    ASSERT_TRUE(peer.waitFor([](const auto&, const auto& ended) { return ended[0]; }));
    // Thirty seconds on the clock bring no new attempt.
    scheduler.advance(30);
    EXPECT_EQ(peer.connectionCount(), 1u) << "no reconnect after a stop";
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(LoopbackTransmitterTest, SendsNothingToAListenerOfAnotherUser) {
    std::string why;
    // Skipped, with the reason, where no second user can be arranged.
    if (!test::ForeignUser::available(why)) {
        GTEST_SKIP() << why;
    }
    test::ForeignListener foreign;
    ASSERT_NE(foreign.port(), 0);
    make(foreign.port());
    transmitter->start();
    // Three retry rounds against a listener run by another user.
    for (int attempt = 0; attempt < 3; ++attempt) {
        double delay = 0;
        ASSERT_TRUE(pumpUntil(scheduler, [&] { return nextTimer(delay); }));
        scheduler.advance(delay);
    }
    EXPECT_TRUE(changes.empty());
    EXPECT_GE(countLines("回环失败 "), 3u) << "each refusal is logged and retried";
    EXPECT_EQ(countLines("回环已连接"), 0u);
    // Without a connection, sends are refused.
    EXPECT_FALSE(transmitter->send(unitOf(10), 1));
}

}  // namespace
}  // namespace tabloom
