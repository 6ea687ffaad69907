#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "core/DiagFile.h"
#include "link/StreamUplink.h"
#include "link/VideoMessage.h"
#include "platform/base/Queue.h"
#include "support/StandinProcess.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using Standin = test::StandinProcess;

// Reads in binary so record files compare byte for byte.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Splits on '\n'; a trailing newline adds no empty last element.
std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream text(readFile(path));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// A gateway client on real threads, with its events collected.
class Client {
public:
    explicit Client(plat::WebSocketSession::Configuration configuration = {})
        : sockets(std::make_shared<plat::WebSocketSession>(configuration)),
          uplink(std::make_shared<StreamUplink>(plat::QueueFactory::system(), sockets, &diag)) {
        // Events arrive on the uplink's threads, hence the lock. `notify_all` wakes every waiter,
        // since different waits test different predicates.
        uplink->onEvent = [this](const UplinkEvent& event) {
            std::lock_guard lock(mutex);
            events.push_back(event);
            changed.notify_all();
        };
    }
    ~Client() {
        uplink->endSession("测试结束", false);
        uplink->statsSnapshot();  // the end has run
    }

    std::string start(const std::string& url) {
        HelloContext context;
        context.streamURL = boost::urls::url(url);
        context.platform = "wpk";
        context.wsToken = "test-token";
        context.machineID = "machine-1";
        context.device = DeviceDescriptor{"x86_64", "Linux", "desk", "1.0", "1"};
        context.capture = CaptureSettings::defaults;
        context.settings = {{"op_speed", "fast"}};
        return uplink->startSession(context);
    }

    // Waits for a state event that matches, counting from event `from`.
    std::optional<UplinkState> waitForState(const std::function<bool(const UplinkState&)>& matches,
                                            std::size_t from = 0) {
        std::unique_lock lock(mutex);
        std::optional<UplinkState> found;
        // The predicate rescans from `from` on each wake. A caller passes an earlier
        // `eventCount()` so that states before that point, such as the first streaming state, do
        // not match. It yields nullopt after 30 s without a match.
        changed.wait_for(lock, 30s, [&] {
            for (auto i = from; i < events.size(); ++i)
                if (const auto* state = std::get_if<UplinkEvent::state>(&events[i].value); state && matches(state->value)) {
                    found = state->value;
                    return true;
                }
            return false;
        });
        return found;
    }
    // Counts all welcomes so far, so after a restart `waitForWelcomes(2)` means the first welcome
    // plus the resumed one.
    bool waitForWelcomes(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] {
            return std::count_if(events.begin(), events.end(), [](const UplinkEvent& e) {
                       return std::holds_alternative<UplinkEvent::welcome>(e.value);
                   }) >= static_cast<std::ptrdiff_t>(count);
        });
    }
    std::size_t eventCount() {
        std::lock_guard lock(mutex);
        return events.size();
    }
    std::vector<UplinkEvent::welcome> welcomes() {
        std::lock_guard lock(mutex);
        std::vector<UplinkEvent::welcome> found;
        for (const auto& event : events)
            if (const auto* welcome = std::get_if<UplinkEvent::welcome>(&event.value)) found.push_back(*welcome);
        return found;
    }

    // The uplink writes to a log of the test's own, never the user's.
    test::TempDir logs;
    // Declaration order matters: `logs` must exist before `diag` uses its path, and `diag` before
    // `uplink` takes its address.
    DiagFile diag{logs.path()};
    std::shared_ptr<plat::WebSocketSession> sockets;
    std::shared_ptr<StreamUplink> uplink;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<UplinkEvent> events;
};

bool isStreaming(const UplinkState& state) { return std::holds_alternative<UplinkState::streaming>(state.value); }

std::string gatewayURL(std::uint16_t port, const char* scheme = "ws", const char* host = "127.0.0.1") {
    return std::string(scheme) + "://" + host + ":" + std::to_string(port) + "/ws/stream";
}

// Presentation time advances 125 ms per sequence number, eight a second; seq 3 gives 1375 ms. The
// seeded generator makes the payload the same on every run.
LoopbackVideoSample randomSample(std::mt19937& random, std::uint32_t seq, bool keyframe, std::size_t bytes) {
    LoopbackVideoSample sample;
    sample.width = 720;
    sample.height = 1280;
    sample.ptsMs = 1000 + 125ull * seq;
    sample.header.seq = seq;
    sample.header.wallMs = 1'767'225'600'000ull + seq;
    sample.header.flags = keyframe ? 3 : 0;
    Bytes payload(bytes);
    for (auto& byte : payload) byte = static_cast<std::uint8_t>(random());
    sample.annexB = std::make_shared<const Bytes>(std::move(payload));
    return sample;
}

TEST(StreamUplinkStandin, HelloWelcomeAndVideoByteExact) {
    test::TempDir records;
    Standin standin({"--record", records.path().string()});
    Client client;
    auto id = client.start(gatewayURL(standin.port));
    ASSERT_TRUE(client.waitForWelcomes(1));
    auto welcomes = client.welcomes();
    ASSERT_EQ(welcomes.size(), 1u);
    EXPECT_FALSE(welcomes[0].resumed);
    ASSERT_TRUE(welcomes[0].value.capture);
    EXPECT_EQ(welcomes[0].value.capture->fps, 8);
    EXPECT_TRUE(welcomes[0].value.uplink);
    EXPECT_EQ(welcomes[0].value.serverVersion, "standin/1");

    std::mt19937 random(7);
    std::vector<LoopbackVideoSample> samples;
    for (std::uint32_t seq = 1; seq <= 12; ++seq) {
        // Sequence numbers run 3, 6 … 36, so they skip values. Keyframes are the first and seventh
        // samples, and sizes grow from 2777 to 22324 bytes.
        samples.push_back(randomSample(random, seq * 3, seq % 6 == 1, 1000 + seq * 1777));
        client.uplink->submit(samples.back());
    }
    ASSERT_TRUE(standin.sawLine("video seq=" + std::to_string(samples.back().header.seq) + " "));

    Bytes expectedMessages;
    Bytes expectedAnnexB;
    for (const auto& sample : samples) {
        // Rebuilds the expected TBV1 stream: each sample's encoded message header followed by its
        // payload, in submission order.
        auto message = VideoMessage::frame(sample, sample.header.seq);
        auto header = message->header.encoded();
        expectedMessages.insert(expectedMessages.end(), header.begin(), header.end());
        expectedMessages.insert(expectedMessages.end(), message->payload->begin(), message->payload->end());
        expectedAnnexB.insert(expectedAnnexB.end(), sample.annexB->begin(), sample.annexB->end());
    }
    auto tbv1 = readFile(records.path() / "video.tbv1");
    EXPECT_TRUE(tbv1 == std::string(expectedMessages.begin(), expectedMessages.end())) << "TBV1 byte for byte";
    auto annexB = readFile(records.path() / "video.h264");
    EXPECT_TRUE(annexB == std::string(expectedAnnexB.begin(), expectedAnnexB.end()));

    auto lines = readLines(records.path() / "messages.jsonl");
    ASSERT_GE(lines.size(), 3u);
    auto hello = json::parse(lines[0]);
    // Re-serialising the parsed line must reproduce it exactly, which proves the record is compact
    // with sorted keys.
    EXPECT_EQ(lines[0], hello.dump()) << "compact, keys sorted, as received";
    EXPECT_EQ(hello["type"], "hello");
    EXPECT_EQ(hello["schema"], 1);
    EXPECT_EQ(hello["session_id"], id);
    EXPECT_EQ(hello["resume"], false);
    EXPECT_EQ(hello["platform"], "wpk");
    EXPECT_EQ(hello["credentials"]["ws_token"], "test-token");
    EXPECT_EQ(hello["settings"], (json{{"op_speed", "fast"}}));
    EXPECT_EQ(hello["capture"], (json{{"bitrate_kbps", 4000}, {"codec", "h264"}, {"fps", 8}}));
    EXPECT_EQ(json::parse(lines[1]), (json{{"type", "broadcast"}, {"on", true}}));
    EXPECT_EQ(json::parse(lines[2]), (json{{"type", "screen"}, {"width", 720}, {"height", 1280}}));

    auto stats = client.uplink->statsSnapshot();
    // All 12 samples went in and none was dropped for any reason.
    EXPECT_EQ(stats.framesIn, 12);
    EXPECT_EQ(stats.droppedBacklog + stats.droppedDelay + stats.droppedWaitingKeyframe, 0);
}

TEST(StreamUplinkStandin, ASlowGatewayBuildsABacklogAndOnlyAKeyframeEndsTheDrops) {
    // A 40 ms read delay with a 64 KiB queue budget, far below the roughly 30 MB submitted next.
    Standin standin({"--scenario-json", R"({"read_delay_ms":40,"welcome":{"uplink":{"queue_budget_bytes":65536,"max_queue_delay_ms":30000}}})"});
    Client client;
    client.start(gatewayURL(standin.port));
    ASSERT_TRUE(client.waitForWelcomes(1));

    // Far more than the socket buffers hold: sends stay in flight and the budget is exceeded.
    std::mt19937 random(3);
    std::uint32_t seq = 0;
    // Thirty one-megabyte samples; only the first is a keyframe, so after the first drop every
    // later one waits for a keyframe.
    for (int i = 0; i < 30; ++i) {
        ++seq;
        client.uplink->submit(randomSample(random, seq, i == 0, 1'000'000));
    }
    auto stats = client.uplink->statsSnapshot();
    // Waits up to 600 × 50 ms = 30 s for the in-flight bytes to drain.
    for (int i = 0; i < 600 && stats.inflightBytes > 0; ++i) {
        std::this_thread::sleep_for(50ms);  // the gateway drains at its own pace
        stats = client.uplink->statsSnapshot();
    }
    ASSERT_EQ(stats.inflightBytes, 0);
    EXPECT_EQ(stats.framesIn, 30);
    EXPECT_GT(stats.droppedBacklog, 0);
    // Every submitted frame is counted exactly once, either as sent or under one drop reason.
    EXPECT_EQ(stats.framesSent + stats.droppedBacklog + stats.droppedWaitingKeyframe + stats.droppedDelay, 30);
    {
        std::lock_guard lock(client.mutex);
        EXPECT_TRUE(std::any_of(client.events.begin(), client.events.end(), [](const UplinkEvent& e) {
            const auto* request = std::get_if<UplinkEvent::needKeyframe>(&e.value);
            return request && request->reason == "上行积压";
        }));
    }

    // Non-keyframes stay dropped; the next keyframe goes through.
    client.uplink->submit(randomSample(random, ++seq, false, 1000));
    client.uplink->submit(randomSample(random, ++seq, true, 1000));
    EXPECT_TRUE(standin.sawLine("video seq=" + std::to_string(seq) + " "));
    auto lines = standin.lines();
    // The dropped non-keyframe would have shown up as this exact line; a count of zero proves it
    // never reached the gateway.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "video seq=" + std::to_string(seq - 1) + " bytes=1036"), 0);
}

TEST(StreamUplinkStandin, ReconnectsAfterAStandinRestartAndAsksToResume) {
    test::TempDir first;
    test::TempDir second;
    auto standin = std::make_unique<Standin>(std::vector<std::string>{"--record", first.path().string()});
    auto port = standin->port;
    Client client;
    auto id = client.start(gatewayURL(port));
    ASSERT_TRUE(client.waitForState(isStreaming));

    auto before = client.eventCount();
    standin->stop();
    // Starting the wait at `before` skips states from before the stop, so only a retry after it
    // matches.
    ASSERT_TRUE(client.waitForState(
        [](const UplinkState& s) { return std::holds_alternative<UplinkState::retrying>(s.value); }, before));
    // A fresh record folder isolates the second connection's hello.
    standin = std::make_unique<Standin>(
        std::vector<std::string>{"--port", std::to_string(port), "--record", second.path().string()});
    ASSERT_TRUE(client.waitForWelcomes(2));

    auto hello = json::parse(readLines(second.path() / "messages.jsonl").at(0));
    EXPECT_EQ(hello["type"], "hello");
    EXPECT_EQ(hello["resume"], true);
    EXPECT_EQ(hello["session_id"], id);
    auto welcomes = client.welcomes();
    ASSERT_EQ(welcomes.size(), 2u);
    EXPECT_TRUE(welcomes[1].resumed);
    // The client asked to resume, but the new process answers that it did not.
    EXPECT_EQ(welcomes[1].value.resumed, false) << "a new stand-in process knows no earlier session";
    // Exactly one reconnect happened across the restart.
    EXPECT_EQ(client.uplink->statsSnapshot().reconnects, 1);
}

TEST(StreamUplinkStandin, GatewayEndsTheSession) {
    struct Case {
        const char* scenario;
        const char* failure;
    };
    // Two ways the gateway ends a session: a close frame with code and reason, and a fatal error
    // message. Each must become a failed state whose reason carries that code and text.
    for (auto c : {Case{R"({"steps":[{"after_ms":0,"close":1008,"reason":"凭证无效"}]})",
                        "服务器关闭 code=1008 凭证无效"},
                   Case{R"({"steps":[{"after_ms":0,"send":{"type":"error","code":"E_AUTH","message":"过期","fatal":true}}]})",
                        "E_AUTH 过期"}}) {
        Standin standin({"--scenario-json", c.scenario});
        Client client;
        client.start(gatewayURL(standin.port));
        auto failed = client.waitForState(
            [](const UplinkState& s) { return std::holds_alternative<UplinkState::failed>(s.value); });
        ASSERT_TRUE(failed) << c.scenario;
        EXPECT_EQ(std::get<UplinkState::failed>(failed->value).reason, c.failure);
        EXPECT_TRUE(standin.sawLine("end 0"));
    }
}

TEST(StreamUplinkStandin, SecureGatewayWithATestRoot) {
    test::TempDir directory;
    auto certificates = test::TestCertificates::make(directory.path());
    Standin standin({"--tls-cert", certificates.serverCertificateFile.string(), "--tls-key",
                     certificates.serverKeyFile.string()});

    // Only this configuration trusts the test authority that signed the server certificate.
    plat::WebSocketSession::Configuration trusting;
    trusting.extraRootCertificatesPEM = {certificates.authorityPEM};
    {
        Client client(trusting);
        client.start(gatewayURL(standin.port, "wss"));
        EXPECT_TRUE(client.waitForState(isStreaming));
    }
    {
        Client client;
        // Without the test root, the TLS handshake fails. The client treats that as retryable, not
        // as a failed session.
        client.start(gatewayURL(standin.port, "wss", "localhost"));
        auto retrying = client.waitForState(
            [](const UplinkState& s) { return std::holds_alternative<UplinkState::retrying>(s.value); });
        ASSERT_TRUE(retrying);
        EXPECT_EQ(std::get<UplinkState::retrying>(retrying->value).reason, "tabloom.websocket#7");
    }
    auto lines = standin.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.find(R"("type":"hello")") != std::string::npos; }), 1)
        << "only the trusting client's hello reached the gateway";
}

TEST(StreamUplinkStandin, TheStandinPrintsEachHelloWithoutItsToken) {
    Standin standin({});
    {
        Client client;
        client.start(gatewayURL(standin.port));
        ASSERT_TRUE(client.waitForWelcomes(1));
    }
    const auto lines = standin.lines();
    const auto hello = std::find_if(lines.begin(), lines.end(),
                                    [](const auto& l) { return l.find(R"("type":"hello")") != std::string::npos; });
    ASSERT_NE(hello, lines.end());
    // The machine ID is printed as sent, while the token is replaced by a redaction marker.
    EXPECT_NE(hello->find(R"("credentials":{"machine_id":"machine-1","ws_token":"<redacted:10>"})"), std::string::npos)
        << *hello;
    for (const auto& line : lines) EXPECT_EQ(line.find("test-token"), std::string::npos) << line;
}

TEST(StreamUplinkStandin, CleartextToAnotherHostIsRefusedWithoutConnecting) {
    Standin standin({});
    Client client;
    client.start(gatewayURL(standin.port, "ws", "gateway.example.com"));
    auto failed = client.waitForState(
        [](const UplinkState& s) { return std::holds_alternative<UplinkState::failed>(s.value); });
    ASSERT_TRUE(failed);
    EXPECT_EQ(std::get<UplinkState::failed>(failed->value).reason, "服务器地址未加密，已拒绝发送登录凭证");
    // Taken before counting the lines; a single line means no connection was attempted.
    client.uplink->statsSnapshot();
    EXPECT_EQ(standin.lines().size(), 1u) << "nothing but the port line: no connection";
}

}  // namespace
}  // namespace tabloom
