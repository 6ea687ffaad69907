/*
 * Tests FrameReceiver, which listens on a loopback TCP port for one capture process and parses its
 * framed packets into video samples handed to a VideoUplink. It reports each connection's start
 * and end through onBroadcastChange, sends EncoderControl packets back, and rebuilds its listener
 * after failures. Most tests drive a real socket through TestClient. They observe the receiver
 * through locked recorders that block until enough lines or samples arrive, so ordering between
 * the receiver's queue and the test thread is settled by waiting, not sleeping. The last test
 * swaps in a manual scheduler and a fake listener to time the rebuilds without real time passing.
 */
#include "link/FrameReceiver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/PeerLineLimit.h"
#include "platform/base/ManualScheduler.h"
#include "platform/base/SerialQueue.h"
#include "support/ForeignUser.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

// Lines in arrival order, with a wait for a wanted state of them.
class Lines {
public:
    void add(std::string line) {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        }
        // Notifies after the lock is released, so a woken waiter can take it at once.
        changed_.notify_all();
    }
    // Returns a copy, so callers scan it without holding the lock while new lines keep arriving.
    std::vector<std::string> all() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& line) {
        auto lines = all();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Waits, with a long safety limit, until `count` lines are there.
    bool waitForCount(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Gives false after 20 s instead of hanging the suite; the predicate also guards against
        // spurious wakeups.
        return changed_.wait_for(lock, 20s, [&] { return lines_.size() >= count; });
    }
    bool waitFor(const std::string& line) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

class FakeUplink final : public VideoUplink {
public:
    void submit(LoopbackVideoSample sample) override {
        {
            std::lock_guard lock(mutex_);
            samples_.push_back(std::move(sample));
        }
        changed_.notify_all();
    }
    // Stats and stale-HUD notes are not under test here, so these do nothing.
    UplinkStats statsSnapshot() override { return {}; }
    void noteStaleHUD() override {}

    bool waitForCount(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return samples_.size() >= count; });
    }
    std::vector<LoopbackVideoSample> samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<LoopbackVideoSample> samples_;
};

// The capture process's side, as plain blocking socket calls.
class TestClient {
public:
    explicit TestClient(std::uint16_t port) {
        // SOCK_CLOEXEC keeps the descriptor out of any child process a test starts. A failed
        // connect is only recorded in connected_, so later reads and writes then fail.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TestClient() { close(fd_); }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool connected() const { return connected_; }
    void write(ByteView bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. On an
            // error or a zero return the rest is dropped without notice.
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // Exactly `count` bytes, or nullopt at the end of the stream (20 s safety limit).
    std::optional<Bytes> read(std::size_t count) {
        Bytes out(count);
        std::size_t done = 0;
        while (done < count) {
            pollfd p{fd_, POLLIN, 0};
            // Each wait lasts at most 20 s. A timeout, an error or the end of the stream gives
            // nullopt even if part of the bytes had arrived.
            if (poll(&p, 1, 20000) <= 0) return std::nullopt;
            ssize_t n = ::recv(fd_, out.data() + done, count - done, 0);
            if (n <= 0) return std::nullopt;
            done += static_cast<std::size_t>(n);
        }
        return out;
    }
    std::optional<EncoderControl> readControl() {
        // A control is decoded from the header alone, so only one header's worth of bytes is read.
        // Anything other than a valid encoderControl header gives nullopt.
        auto bytes = read(PacketHeader::size);
        if (!bytes) return std::nullopt;
        auto header = PacketHeader::decode(*bytes);
        if (!header || header->kind != PacketKind::encoderControl) return std::nullopt;
        return EncoderControl::decode(*header);
    }
    // True when the receiver closed the connection; controls before the end are skipped.
    bool closedByPeer() {
        // Discards whatever arrives, such as controls, until the stream ends. Zero bytes or
        // ECONNRESET count as closed; a 20 s timeout or any other error does not.
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0) return false;
            char buffer[256];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
            if (n < 0) return false;
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

Bytes accessUnit(std::size_t size, std::uint8_t seed) {
    Bytes unit(size);
    // Byte i is seed + 7*i modulo 256, so units differ by seed and position, and any shift or
    // truncation shows in the comparison.
    for (std::size_t i = 0; i < size; ++i) unit[i] = static_cast<std::uint8_t>(seed + i * 7);
    return unit;
}

Bytes videoPacket(const Bytes& unit, std::uint32_t seq, std::uint32_t flags = 0) {
    // Width 720, height 1280, presentation time 1000 + seq and wall time 5000 + seq, so every
    // field can be checked against the sample's index.
    return encodeVideoSample(720, 1280, 1000 + seq, VideoSampleHeader{5000 + seq, seq, flags}, unit);
}

Bytes rawPacket(std::uint8_t kind, std::uint32_t length, std::size_t payloadBytes) {
    // Encodes a valid header, then overwrites its kind byte (index 4), so kinds that PacketKind
    // does not name can be sent. The declared length is set apart from the payload actually
    // appended, which is filled with 0xAB.
    Bytes packet = PacketHeader{PacketKind::fullFrame, 0, 1, 1, 0, length}.encoded();
    packet[4] = kind;
    packet.resize(packet.size() + payloadBytes, 0xAB);
    return packet;
}

EncoderControl enabledControl(int fps = 10) {
    // Built from the stopped control with stop cleared, so all other fields keep their stopped
    // values.
    EncoderControl control = EncoderControl::stopped;
    control.enabled = true;
    control.stop = false;
    control.fps = fps;
    return control;
}

// Callbacks own what they record into: a late one may run after the test's scope ends.
struct Receiver {
    // Held by shared pointer so the callbacks below, which capture copies, keep the recorders
    // alive after the Receiver is gone.
    std::shared_ptr<Lines> edges = std::make_shared<Lines>();
    std::shared_ptr<Lines> log = std::make_shared<Lines>();
    std::shared_ptr<FakeUplink> uplink = std::make_shared<FakeUplink>();
    std::shared_ptr<FrameReceiver> receiver;

    // With the default port 0 the system picks a port, which port() then reads back from the
    // receiver.
    explicit Receiver(std::uint16_t port = 0) {
        FrameReceiver::Dependencies deps;
        auto main = plat::SerialQueue::make("test.main");
        deps.mainQueue = [main] { return main; };
        deps.port = [port] { return std::optional<std::uint16_t>(port); };
        deps.log = [log = log](const std::string& line) { log->add(line); };
        receiver = FrameReceiver::make(std::move(deps));
        // Set before start(), so no edge can be reported before the handler exists.
        receiver->onBroadcastChange = [edges = edges](bool on) { edges->add(on ? "on" : "off"); };
        receiver->start();
        receiver->setVideoTarget(uplink);
    }
    std::uint16_t port() { return receiver->listeningPort(); }
    // Connects and waits until the receiver reported the connection on.
    std::unique_ptr<TestClient> connect(std::size_t edgesBefore) {
        auto client = std::make_unique<TestClient>(port());
        EXPECT_TRUE(client->connected());
        // Waits for one edge beyond the count the caller has already seen, which is this
        // connection's "on".
        EXPECT_TRUE(edges->waitForCount(edgesBefore + 1));
        return client;
    }
};

TEST(FrameReceiver, SamplesReachTheTargetByteExact) {
    Receiver r;
    auto client = r.connect(0);
    // A ready connection first receives the stored control.
    EXPECT_EQ(client->readControl(), EncoderControl::stopped);

    // Sizes from 1 byte to 3 MiB. Odd sequence numbers carry every flag bit set and even ones
    // none.
    const std::size_t sizes[] = {1, 17, 1000, 100 * 1024, 3 * 1024 * 1024};
    std::vector<Bytes> units;
    Bytes burst;
    std::uint32_t seq = 0;
    for (std::size_t size : sizes) {
        units.push_back(accessUnit(size, static_cast<std::uint8_t>(seq)));
        Bytes packet = videoPacket(units.back(), seq, seq % 2 ? 0xFFFFFFFF : 0);
        burst.insert(burst.end(), packet.begin(), packet.end());
        ++seq;
    }
    client->write(burst);  // several packets in one write
    // And one packet a byte at a time.
    units.push_back(accessUnit(40, 99));
    // The sixth packet goes one byte per write with flag 1, so the receiver must reassemble a
    // packet split across many reads.
    for (std::uint8_t byte : videoPacket(units.back(), seq, 1)) client->write(ByteView(&byte, 1));

    ASSERT_TRUE(r.uplink->waitForCount(units.size()));
    auto samples = r.uplink->samples();
    std::int64_t total = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(samples[i].width, 720);
        EXPECT_EQ(samples[i].height, 1280);
        // ptsMs and wallMs follow from videoPacket's 1000 + seq and 5000 + seq; seq equals the
        // index because it started at 0.
        EXPECT_EQ(samples[i].ptsMs, 1000 + i);
        EXPECT_EQ(samples[i].header.seq, i);
        EXPECT_EQ(samples[i].header.wallMs, 5000 + i);
        ASSERT_TRUE(samples[i].annexB);
        EXPECT_TRUE(*samples[i].annexB == units[i]);
        total += static_cast<std::int64_t>(units[i].size());
    }
    FrameReceiver::Counters expected;
    expected.connections = 1;
    expected.samples = static_cast<std::int64_t>(units.size());
    expected.bytes = total;
    expected.keyframes = 3;  // seq 1 and 3 (all flag bits), and the last
    // After five increments seq is 5, the number the byte-by-byte packet used, so the last
    // presentation time is 1005.
    expected.lastSeq = seq;
    expected.lastPtsMs = 1000 + seq;
    // One control was sent: the stored stopped one, on connect.
    expected.controlsSent = 1;
    EXPECT_EQ(r.receiver->countersSnapshot(), expected);
    EXPECT_TRUE(r.log->contains("★开播信号 开始录屏(连接就绪) conn#1"));
}

TEST(FrameReceiver, MalformedPacketsEndTheConnection) {
    // Kind 9 is video and 10 is control, as the case names show. The magic case starts from a
    // valid kind and spoils only the first byte.
    Bytes badMagic = rawPacket(9, 20, 20);
    badMagic[0] = 'X';
    struct Case {
        const char* name;
        Bytes packet;
        std::string logLine;
    } cases[] = {
        {"bad magic", badMagic, "回环包头无效(magic/kind 不认识)→ 断开重来"},
        {"kind 11", rawPacket(11, 20, 20), "回环包头无效(magic/kind 不认识)→ 断开重来"},
        {"video length 0", rawPacket(9, 0, 0), "回环载荷长度异常 kind=9 len=0 → 断开重来"},
        {"control length 0", rawPacket(10, 0, 0), "回环载荷长度异常 kind=10 len=0 → 断开重来"},
        {"video too long", rawPacket(9, 8388625, 0), "回环载荷长度异常 kind=9 len=8388625 → 断开重来"},
        {"other too long", rawPacket(3, 33554433, 0), "回环载荷长度异常 kind=3 len=33554433 → 断开重来"},
    };
    Receiver r;
    std::size_t edges = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a new connection to the same receiver. The malformed packet closes it,
        // giving an "on" and an "off" edge, so the count rises by two.
        auto client = r.connect(edges);
        client->write(c.packet);
        EXPECT_TRUE(client->closedByPeer());
        ASSERT_TRUE(r.edges->waitForCount(edges + 2));
        edges += 2;
        EXPECT_EQ(r.edges->all().back(), "off");
        EXPECT_TRUE(r.log->contains(c.logLine));
    }
    // Every off edge was reported, so no new connection found the state still on.
    EXPECT_FALSE(r.log->contains("⚠️ 新连接就绪但状态仍是「在播」⇒ 上次停播的边沿丢了,补一次自愈"));
    // The largest allowed lengths pass the check.
    auto client = r.connect(edges);
    // 33554432 bytes is accepted for a non-video kind, read in full and then skipped as unhandled,
    // which is the one ignored packet counted below. The 8 MiB video unit after it still arrives
    // byte-exact.
    client->write(rawPacket(3, 33554432, 33554432));
    Bytes largest = accessUnit(8 * 1024 * 1024, 5);
    client->write(videoPacket(largest, 77));
    ASSERT_TRUE(r.uplink->waitForCount(1));
    EXPECT_TRUE(*r.uplink->samples().front().annexB == largest);
    EXPECT_EQ(r.receiver->countersSnapshot().ignoredPackets, 1);
}

// A capture process that connects and drops again and again leaves a few
// lines of its starts and stops, and how many were left out.
TEST(FrameReceiver, AFlappingConnectionLeavesAFewEdgeLines) {
    Receiver r;
    const std::size_t cycles = 25;
    for (std::size_t i = 0; i < cycles; ++i) {
        // Each cycle connects, waits for "on", drops the client and waits for "off", so 25 cycles
        // make 50 edges.
        auto client = r.connect(2 * i);
        client.reset();
        ASSERT_TRUE(r.edges->waitForCount(2 * i + 2));
    }
    // Each end writes the count left open before it reports the edge.
    const auto lines = r.log->all();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("开播信号 …省略 ", 0) == 0; }));
    const auto edgeLines = std::count_if(lines.begin(), lines.end(),
                                         [](const std::string& line) { return line.rfind("★开播信号 ", 0) == 0; });
    EXPECT_GT(edgeLines, 0);
    // All 50 edges reach the callback, but fewer log lines are written, and the rest are summed up
    // in a line with the omission prefix.
    EXPECT_LT(edgeLines, static_cast<long>(2 * cycles)) << "every edge still reaches the model, not every line";
}

TEST(FrameReceiver, ShortSamplesAndOtherKindsAreSkipped) {
    Receiver r;
    auto client = r.connect(0);
    // Video payloads of 16 and 3 bytes are too short for a sample and are dropped with a line
    // each. Kind 3 twice and kind 7 once are the three ignored packets, and the repeated kind 3 is
    // logged only once.
    client->write(rawPacket(9, 16, 16));
    client->write(rawPacket(9, 3, 3));
    client->write(rawPacket(3, 100, 100));
    client->write(rawPacket(3, 100, 100));
    client->write(rawPacket(7, 1, 1));
    client->write(videoPacket(accessUnit(5, 1), 42));
    ASSERT_TRUE(r.uplink->waitForCount(1));
    EXPECT_EQ(r.uplink->samples().front().header.seq, 42u);
    auto counters = r.receiver->countersSnapshot();
    EXPECT_EQ(counters.samples, 1);
    EXPECT_EQ(counters.ignoredPackets, 3);
    auto lines = r.log->all();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "videoSample 载荷过短(16)→ 丢弃"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "videoSample 载荷过短(3)→ 丢弃"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "忽略回环 kind=3(本客户端不处理)"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "忽略回环 kind=7(本客户端不处理)"), 1);
    // Dropped and ignored packets do not end the connection: only the first "on" edge exists.
    EXPECT_EQ(r.edges->all(), std::vector<std::string>{"on"});

    // A flood of short samples leaves a few lines, and their count when the connection ends.
    for (std::uint32_t i = 0; i < 100; ++i) client->write(rawPacket(9, 1 + i % 16, 1 + i % 16));
    // 100 more short samples, of lengths 1 to 16, bring the short total to 102. The valid sample
    // after them proves the stream is still in step.
    client->write(videoPacket(accessUnit(5, 1), 43));
    ASSERT_TRUE(r.uplink->waitForCount(2));
    client.reset();
    // linesPerWindow short-sample lines are written. The other 102 minus that are reported as
    // omitted once the client closes.
    const int written = PeerLineLimit::linesPerWindow;
    ASSERT_TRUE(r.log->waitFor(PeerLineLimit::omittedText("videoSample 载荷过短", 102 - written)));
    lines = r.log->all();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("videoSample 载荷过短(", 0) == 0; }),
              written);
}

TEST(FrameReceiver, SecondConnectionReplacesTheFirstWithSelfHeal) {
    Receiver r;
    auto first = r.connect(0);
    // A second connection while the first is live makes the receiver report the missing "off"
    // before the new "on". It logs the self-heal line and closes the first connection.
    auto second = r.connect(1);
    ASSERT_TRUE(r.edges->waitForCount(3));
    EXPECT_EQ(r.edges->all(), (std::vector<std::string>{"on", "off", "on"}));
    EXPECT_TRUE(r.log->contains("⚠️ 新连接就绪但状态仍是「在播」⇒ 上次停播的边沿丢了,补一次自愈"));
    EXPECT_TRUE(first->closedByPeer());
    EXPECT_TRUE(r.log->contains("★开播信号 开始录屏(连接就绪) conn#2"));

    // Samples on the current connection still flow.
    second->write(videoPacket(accessUnit(10, 3), 9));
    ASSERT_TRUE(r.uplink->waitForCount(1));
    // Both connections are counted, though only the second remains.
    EXPECT_EQ(r.receiver->countersSnapshot().connections, 2);
}

TEST(FrameReceiver, ReconnectAfterAnOffEdgeNeedsNoSelfHeal) {
    Receiver r;
    {
        // The client is destroyed at the end of the block, closing it, so its "off" edge is
        // awaited before the second connect.
        auto first = r.connect(0);
    }
    ASSERT_TRUE(r.edges->waitForCount(2));
    auto second = r.connect(2);
    EXPECT_EQ(r.edges->all(), (std::vector<std::string>{"on", "off", "on"}));
    EXPECT_FALSE(r.log->contains("⚠️ 新连接就绪但状态仍是「在播」⇒ 上次停播的边沿丢了,补一次自愈"));
    EXPECT_TRUE(r.log->contains("★开播信号 停止录屏(连接断开) conn#1"));
}

// A process may end its model and make another (the window tests do): the
// receiver that ended must let go of its port and of the capture process.
TEST(FrameReceiver, AnEndedReceiverFreesItsPortAndDropsTheCapture) {
    auto first = std::make_unique<Receiver>();
    const std::uint16_t port = first->port();
    auto capture = first->connect(0);
    // Destroying the Receiver releases the test's handle to FrameReceiver. The capture socket must
    // then close and the port become free for a new receiver.
    first.reset();
    EXPECT_TRUE(capture->closedByPeer());

    std::unique_ptr<Receiver> second;
    // start() throws when it cannot bind, so a port still held shows up here.
    ASSERT_NO_THROW(second = std::make_unique<Receiver>(port)) << "port " << port << " still held";
    EXPECT_EQ(second->port(), port);
    auto next = second->connect(0);
    EXPECT_EQ(second->receiver->countersSnapshot().connections, 1);
}

TEST(FrameReceiver, ControlsAreStoredDeduplicatedAndSent) {
    Receiver r;
    // Before any connection: only stored.
    EncoderControl first = enabledControl(12);
    // With no connection open the control is only stored, then sent when a connection becomes
    // ready.
    r.receiver->setEncoderControl(first);
    auto client = r.connect(0);
    EXPECT_EQ(client->readControl(), first) << "the stored control goes out when the connection is ready";

    // An equal control and an unchanged boost send nothing.
    r.receiver->setEncoderControl(first);  // unchanged: nothing
    r.receiver->setBoostHeadroom(false);   // unchanged: nothing
    EncoderControl keyframe = first;
    keyframe.keyframeNow = true;
    r.receiver->setEncoderControl(keyframe);  // sent every time, never stored
    r.receiver->setEncoderControl(keyframe);
    EXPECT_EQ(client->readControl(), keyframe);
    EXPECT_EQ(client->readControl(), keyframe);

    // The second true is unchanged, so only one boosted control goes out.
    r.receiver->setBoostHeadroom(true);
    r.receiver->setBoostHeadroom(true);
    EncoderControl boosted = first;
    boosted.boostHeadroom = true;
    EXPECT_EQ(client->readControl(), boosted);

    // Sends the stored boosted control with keyframeNow set, without storing the flag.
    r.receiver->requestKeyframe();
    EncoderControl asked = boosted;
    asked.keyframeNow = true;
    EXPECT_EQ(client->readControl(), asked);

    EncoderControl second = enabledControl(20);
    r.receiver->setEncoderControl(second);
    EXPECT_EQ(client->readControl(), second);
    // Six sent: the stored control on connect, two keyframes, the boosted one, the keyframe
    // request, and second.
    EXPECT_EQ(r.receiver->countersSnapshot().controlsSent, 6);

    // A new connection receives the stored control, without the keyframe request.
    auto next = r.connect(1);
    EXPECT_EQ(next->readControl(), second);
}

TEST(FrameReceiver, StoppedControlIgnoresKeyframeAndBoostRequests) {
    Receiver r;
    auto client = r.connect(0);
    EXPECT_EQ(client->readControl(), EncoderControl::stopped);
    // While the stored control is stopped, keyframe and boost requests send nothing.
    r.receiver->requestKeyframe();
    r.receiver->setBoostHeadroom(true);
    EncoderControl disabled = enabledControl();
    disabled.enabled = false;
    // disabled differs from stopped because stop is false, so it is stored and sent. The requests
    // that follow it are dropped as well.
    r.receiver->setEncoderControl(disabled);
    r.receiver->requestKeyframe();
    r.receiver->setBoostHeadroom(true);
    r.receiver->setEncoderControl(enabledControl());
    // The next packet is the enabling control: nothing went out before it.
    EXPECT_EQ(client->readControl(), disabled);
    EncoderControl enabled = enabledControl();
    EXPECT_EQ(client->readControl(), enabled) << "setBoostHeadroom on a disabled control stored nothing";
    // Three in all: stopped on connect, disabled, and enabled.
    EXPECT_EQ(r.receiver->countersSnapshot().controlsSent, 3);
}

TEST(FrameReceiver, ConnectionsOfAnotherUserAreRefused) {
    std::string why;
    if (!test::ForeignUser::available(why)) GTEST_SKIP() << why;
    Receiver r;
    // A connection from another user is closed without counting as a connection or raising an
    // edge. A connection from this user is still accepted afterwards.
    EXPECT_EQ(test::ForeignUser::connectAndAwaitClose(r.port()), 0);
    EXPECT_EQ(r.receiver->countersSnapshot().connections, 0);
    auto client = r.connect(0);
    EXPECT_EQ(r.receiver->countersSnapshot().connections, 1);
    EXPECT_EQ(r.edges->all(), std::vector<std::string>{"on"});
}

TEST(FrameReceiver, StartErrors) {
    FrameReceiver::Dependencies noPort;
    // Without a port, start throws a system_error in the "FrameReceiver" category with code -1.
    noPort.port = [] { return std::optional<std::uint16_t>(); };
    noPort.log = [](const std::string&) {};
    try {
        FrameReceiver::make(noPort)->start();
        FAIL() << "no port must throw";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().category().name(), std::string("FrameReceiver"));
        EXPECT_EQ(error.code().value(), -1);
    }

    // A second receiver given the port the running one holds fails to start, throws, and writes
    // exactly one log line naming the port.
    Receiver running;
    auto log = std::make_shared<Lines>();
    FrameReceiver::Dependencies taken;
    std::uint16_t port = running.port();
    taken.port = [port] { return std::optional<std::uint16_t>(port); };
    taken.log = [log](const std::string& line) { log->add(line); };
    auto second = FrameReceiver::make(taken);
    EXPECT_THROW(second->start(), std::system_error);
    ASSERT_EQ(log->all().size(), 1u);
    EXPECT_EQ(log->all()[0].rfind("监听 " + std::to_string(port) + " 启动失败:", 0), 0u);
    EXPECT_NE(log->all()[0].find("(端口还没让干净?调用方会拿到这个错)"), std::string::npos);
}

// A listener whose failure the test triggers.
class FakeListener final : public plat::TcpListener {
public:
    void setNewConnectionHandler(NewConnectionHandler) override {}
    void setStateHandler(StateHandler handler) override { handler_ = std::move(handler); }
    void start(plat::QueuePtr queue) override { queue_ = std::move(queue); }
    void cancel() override {}
    // Fixed at 4242 to match the port the dependencies ask for.
    std::uint16_t port() const override { return 4242; }
    void fail() {
        // Posts the failed state to the queue passed to start, as a real state change would, so
        // fail() needs start() to have run.
        queue_->async([this] { handler_(plat::TcpState::failed, std::make_error_code(std::errc::too_many_files_open)); });
    }

private:
    StateHandler handler_;
    plat::QueuePtr queue_;
};

TEST(FrameReceiver, FailedListenerIsRebuiltUntilItWorks) {
    plat::ManualScheduler scheduler;
    std::vector<std::shared_ptr<FakeListener>> listeners;
    int refusals = 0;
    std::vector<std::string> log;
    FrameReceiver::Dependencies deps;
    // Work runs only as the test drives the scheduler, and now() is the scheduled time, so the
    // delays below are measured in scheduled seconds.
    deps.queues = &scheduler;
    auto main = scheduler.makeQueue("main");
    deps.mainQueue = [main] { return main; };
    deps.port = [] { return std::optional<std::uint16_t>(4242); };
    // While refusals is positive, building a listener throws address_in_use and uses up one
    // refusal, as a port not yet released would.
    deps.makeListener = [&](std::uint16_t) -> plat::TcpListenerPtr {
        if (refusals > 0) {
            --refusals;
            throw std::system_error(std::make_error_code(std::errc::address_in_use));
        }
        listeners.push_back(std::make_shared<FakeListener>());
        return listeners.back();
    };
    deps.log = [&](const std::string& line) { log.push_back(line); };
    auto receiver = FrameReceiver::make(deps);
    receiver->start();
    ASSERT_EQ(listeners.size(), 1u);

    // Seven rebuilds fail: the delays double up to 10 s.
    refusals = 7;
    listeners.back()->fail();
    scheduler.runUntilIdle();
    double started = scheduler.now();
    std::vector<double> attempts;
    while (listeners.size() == 1 && scheduler.runNext()) attempts.push_back(scheduler.now() - started);
    // Waits of 0.5, 1, 2, 4, 8, 10, 10 and 10 seconds add up to these times. The eighth attempt
    // succeeds and adds the second listener, which ends the loop.
    EXPECT_EQ(attempts, (std::vector<double>{0.5, 1.5, 3.5, 7.5, 15.5, 25.5, 35.5, 45.5}));
    ASSERT_EQ(listeners.size(), 2u);
    auto lines = [&](const std::string& prefix) {
        return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(lines("监听器失败("), 1);
    EXPECT_EQ(lines("监听 4242 启动失败:"), 7);
    // The three 10 s waits follow the fifth, sixth and seventh refusals.
    EXPECT_EQ(lines("监听器重建失败 → 10.0 s 后再试"), 3);
    // Two "listening" lines: one for the first start and one for the rebuild that succeeded.
    EXPECT_EQ(lines("已监听 127.0.0.1:4242"), 2);

    // A later failure starts again at half a second.
    listeners.back()->fail();
    scheduler.runUntilIdle();
    started = scheduler.now();
    ASSERT_TRUE(scheduler.runNext());
    // After a success the delay starts again at 0.5 s.
    EXPECT_DOUBLE_EQ(scheduler.now() - started, 0.5);
    EXPECT_EQ(listeners.size(), 3u);
    auto failure = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("监听器失败(", 0) == 0; });
    ASSERT_NE(failure, log.end());
    // The failure line carries the listener's error message and the first delay.
    EXPECT_EQ(*failure, "监听器失败(" + std::make_error_code(std::errc::too_many_files_open).message() + ")→ 0.5 s 后重建");
}

}  // namespace
}  // namespace tabloom
