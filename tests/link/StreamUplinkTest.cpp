#include "link/StreamUplink.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/DiagFile.h"
#include "core/LogFiles.h"
#include "core/PeerLineLimit.h"
#include "platform/base/ManualScheduler.h"
#include "support/FakeWebSocket.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using nlohmann::json;
using test::FakeWebSocketTask;

plat::Error networkError(int code = plat::WebSocketErrors::connectionLost) {
    return plat::WebSocketErrors::make(static_cast<plat::WebSocketErrors::Code>(code));
}

class StreamUplinkTest : public testing::Test {
protected:
    void SetUp() override {
        uplink->onEvent = [this](const UplinkEvent& event) { events.push_back(event); };
        context.streamURL = boost::urls::url("wss://gw.test/ws/stream");
        context.platform = "wpk";
        context.wsToken = "token-1";
        context.machineID = "machine-1";
        context.device = DeviceDescriptor{"x86_64", "Linux 6.1", "desk", "1.0", "7"};
    }

    std::string start() {
        auto id = uplink->startSession(context);
        run();
        return id;
    }
    void run() { scheduler.runUntilIdle(); }
    FakeWebSocketTask& task() { return *sockets->tasks.back(); }

    // Opens the current connection and welcomes it.
    void welcome(json extra = json::object()) {
        task().open();
        json message{{"type", "welcome"}, {"session_id", ""}, {"server", {{"version", "9"}}}};
        message.merge_patch(extra);
        ASSERT_TRUE(task().deliverText(message.dump()));
        run();
    }
    void deliver(const json& message) {
        ASSERT_TRUE(task().deliverText(message.dump()));
        run();
    }

    static LoopbackVideoSample sample(std::size_t bytes, bool keyframe, std::uint32_t seq = 1, std::int64_t width = 720,
                                      std::int64_t height = 960) {
        LoopbackVideoSample s;
        s.width = width;
        s.height = height;
        s.ptsMs = 40ull * seq;
        s.header.seq = seq;
        s.header.wallMs = 1000 + seq;
        s.header.flags = keyframe ? 3 : 0;
        s.annexB = std::make_shared<const Bytes>(bytes, 0x5a);
        return s;
    }
    void submit(LoopbackVideoSample s) {
        uplink->submit(std::move(s));
        run();
    }

    template <typename Case>
    std::vector<Case> eventsOf() const {
        std::vector<Case> found;
        for (const auto& event : events)
            if (const auto* value = std::get_if<Case>(&event.value)) found.push_back(*value);
        return found;
    }
    std::vector<std::string> keyframeReasons() const {
        std::vector<std::string> reasons;
        for (const auto& e : eventsOf<UplinkEvent::needKeyframe>()) reasons.push_back(e.reason);
        return reasons;
    }
    std::vector<UplinkState> states() const {
        std::vector<UplinkState> found;
        for (const auto& e : eventsOf<UplinkEvent::state>()) found.push_back(e.value);
        return found;
    }
    UplinkState lastState() const { return states().back(); }
    std::vector<json> sentJSON(FakeWebSocketTask& t) {
        std::vector<json> messages;
        for (const auto& text : t.texts()) messages.push_back(json::parse(text));
        return messages;
    }
    std::vector<std::string> sentTypes(FakeWebSocketTask& t) {
        std::vector<std::string> types;
        for (const auto& message : sentJSON(t)) types.push_back(message["type"]);
        return types;
    }

    // The day log's lines so far, without their stamps.
    std::vector<std::string> logLines() {
        logScheduler.runUntilIdle();
        return test::unstampedLines(dir.path() / "diag.log");
    }
    static std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    // The uplink writes to a log of the test's own, never the user's.
    test::TempDir dir;
    plat::ManualScheduler logScheduler;
    DiagFile diag{dir.path(), logScheduler};
    plat::ManualScheduler scheduler;
    std::shared_ptr<test::FakeWebSocketFactory> sockets = std::make_shared<test::FakeWebSocketFactory>();
    std::shared_ptr<StreamUplink> uplink = std::make_shared<StreamUplink>(scheduler, sockets, &diag);
    HelloContext context;
    std::vector<UplinkEvent> events;
};

// MARK: session and connection

TEST_F(StreamUplinkTest, FirstHelloAndConnection) {
    context.settings = {{"advice_model", "fast"}};
    auto id = start();
    EXPECT_EQ(id.size(), 36u);
    ASSERT_EQ(sockets->tasks.size(), 1u);
    EXPECT_EQ(task().request.url, "wss://gw.test/ws/stream");
    EXPECT_TRUE(task().request.headers.empty()) << "the token travels only inside the hello";
    EXPECT_EQ(task().maximumMessageSize, 4u * 1024 * 1024);
    EXPECT_TRUE(task().resumed);
    EXPECT_EQ(states(), (std::vector<UplinkState>{{UplinkState::connecting{1}}}));

    auto texts = task().texts();
    ASSERT_EQ(texts.size(), 1u);
    auto hello = json::parse(texts[0]);
    EXPECT_EQ(texts[0], hello.dump()) << "compact with sorted keys";
    EXPECT_EQ(hello["type"], "hello");
    EXPECT_EQ(hello["session_id"], id);
    EXPECT_EQ(hello["resume"], false);
    EXPECT_EQ(hello["screen"], (json{{"width", 0}, {"height", 0}}));
    EXPECT_EQ(hello["credentials"], (json{{"ws_token", "token-1"}, {"machine_id", "machine-1"}}));
    EXPECT_EQ(hello["settings"], (json{{"advice_model", "fast"}}));

    task().open();
    run();
    EXPECT_EQ(lastState(), UplinkState{UplinkState::handshaking{}});
}

TEST_F(StreamUplinkTest, WelcomeStreamsAndReconnectionHelloResumes) {
    auto id = start();
    welcome({{"capture", {{"fps", 15}, {"bitrate_kbps", 6000}}}});
    EXPECT_EQ(lastState(), UplinkState{UplinkState::streaming{}});
    auto welcomes = eventsOf<UplinkEvent::welcome>();
    ASSERT_EQ(welcomes.size(), 1u);
    EXPECT_FALSE(welcomes[0].resumed);
    EXPECT_EQ(welcomes[0].sessionID, id);
    EXPECT_EQ(sentTypes(task()), (std::vector<std::string>{"hello", "broadcast"}));

    submit(sample(100, true, 1, 1280, 720));
    EXPECT_EQ(sentJSON(task()).back(), (json{{"type", "screen"}, {"width", 1280}, {"height", 720}}));

    task().complete(networkError());
    run();
    EXPECT_EQ(lastState(), (UplinkState{UplinkState::retrying{0, 0.5, "tabloom.websocket#5"}}));
    scheduler.advance(0.5);
    ASSERT_EQ(sockets->tasks.size(), 2u);
    auto hello = sentJSON(task()).at(0);
    EXPECT_EQ(hello["resume"], true);
    EXPECT_EQ(hello["screen"], (json{{"width", 1280}, {"height", 720}}));
    EXPECT_EQ(hello["capture"], (json{{"fps", 15}, {"bitrate_kbps", 6000}, {"codec", "h264"}}));

    welcome({{"resumed", true}});
    welcomes = eventsOf<UplinkEvent::welcome>();
    ASSERT_EQ(welcomes.size(), 2u);
    EXPECT_TRUE(welcomes[1].resumed);
    EXPECT_EQ(uplink->statsSnapshot().reconnects, 1);
    EXPECT_EQ(sentTypes(task()), (std::vector<std::string>{"hello"})) << "resumed: no broadcast, screen went in the hello";
}

TEST_F(StreamUplinkTest, BroadcastOnAfterAWelcomeThatDidNotResume) {
    start();
    welcome();
    task().complete(std::nullopt);
    scheduler.advance(0.5);
    welcome({{"resumed", false}, {"gen", 3}});
    EXPECT_EQ(sentTypes(task()), (std::vector<std::string>{"hello", "broadcast"}));
    task().complete(std::nullopt);
    scheduler.advance(0.5);
    welcome();
    EXPECT_EQ(sentTypes(task()), (std::vector<std::string>{"hello"})) << "already sent in this session";
}

TEST_F(StreamUplinkTest, RetryLadderOfASessionNeverWelcomed) {
    start();
    std::vector<double> delays;
    for (int i = 0; i < 8; ++i) {
        task().complete(networkError(plat::WebSocketErrors::cannotConnect));
        run();
        auto retrying = std::get<UplinkState::retrying>(lastState().value);
        EXPECT_EQ(retrying.attempt, i + 1);
        delays.push_back(retrying.delay);
        auto before = sockets->tasks.size();
        scheduler.advance(retrying.delay - 0.01);
        EXPECT_EQ(sockets->tasks.size(), before) << "not before the delay";
        scheduler.advance(0.02);
        ASSERT_EQ(sockets->tasks.size(), before + 1);
        EXPECT_EQ(lastState(), (UplinkState{UplinkState::connecting{i + 2}}));
    }
    EXPECT_EQ(delays, (std::vector<double>{0.5, 1, 2, 4, 8, 10, 10, 10}));
}

TEST_F(StreamUplinkTest, HandshakeTimesOutAfterTenSeconds) {
    start();
    task().open();
    run();
    scheduler.advance(9.99);
    EXPECT_EQ(lastState(), UplinkState{UplinkState::handshaking{}});
    scheduler.advance(0.02);
    EXPECT_EQ(lastState(), (UplinkState{UplinkState::retrying{1, 0.5, "握手超时"}}));
    EXPECT_EQ(sockets->tasks[0]->cancelCode, 1001);
}

TEST_F(StreamUplinkTest, ServerCloseRetriesExceptPolicyViolation) {
    struct Case {
        int code;
        std::optional<Bytes> reason;
        UplinkState state;
    };
    std::string text = "令牌无效";
    std::vector<Case> cases{
        {1008, Bytes(text.begin(), text.end()), {UplinkState::failed{"服务器关闭 code=1008 令牌无效"}}},
        {1011, std::nullopt, {UplinkState::retrying{0, 0.5, "服务器关闭 code=1011 "}}},
        {4000, Bytes{0xff, 0xfe}, {UplinkState::retrying{0, 0.5, "服务器关闭 code=4000 "}}},
    };
    for (const auto& c : cases) {
        sockets->tasks.clear();
        events.clear();
        start();
        welcome();
        task().closeFromServer(c.code, c.reason);
        task().complete(std::nullopt);  // a later report of the same end is ignored
        run();
        EXPECT_EQ(lastState(), c.state) << c.code;
        scheduler.advance(60);
        EXPECT_EQ(sockets->tasks.size() > 1, c.code != 1008) << c.code;
        uplink->endSession("test", false);
        run();
    }
}

TEST_F(StreamUplinkTest, FatalGatewayErrorFailsWithoutReconnecting) {
    struct Case {
        json error;
        std::optional<UplinkState> failed;
    };
    std::vector<Case> cases{
        {{{"type", "error"}, {"code", "E_AUTH"}, {"message", ""}, {"fatal", true}}, UplinkState{UplinkState::failed{"E_AUTH"}}},
        {{{"type", "error"}, {"code", "E_AUTH"}, {"message", "令牌过期"}, {"fatal", 1}},
         UplinkState{UplinkState::failed{"E_AUTH 令牌过期"}}},
        {{{"type", "error"}, {"code", "E_BUSY"}, {"message", "稍候"}, {"fatal", "true"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        sockets->tasks.clear();
        events.clear();
        start();
        welcome();
        deliver(c.error);
        EXPECT_EQ(eventsOf<UplinkEvent::message>().size(), 1u) << "handed on either way";
        if (c.failed) {
            EXPECT_EQ(lastState(), *c.failed);
            EXPECT_EQ(task().cancelCode, 1000);
            scheduler.advance(60);
            EXPECT_EQ(sockets->tasks.size(), 1u) << "no further connection";
        } else {
            EXPECT_EQ(lastState(), UplinkState{UplinkState::streaming{}});
            EXPECT_FALSE(task().cancelCode);
        }
        uplink->endSession("test", false);
        run();
    }
}

TEST_F(StreamUplinkTest, CleartextURLsOnlyToLoopbackHosts) {
    struct Case {
        const char* url;
        bool connects;
    };
    for (auto c : {Case{"ws://gw.example.com/ws/stream", false}, Case{"ws://10.0.0.2:8080/ws/stream", false},
                   Case{"http://gw.example.com/ws/stream", false}, Case{"ws://127.0.0.1:9000/ws/stream", true},
                   Case{"ws://127.8.0.1/ws/stream", true}, Case{"ws://LocalHost:1/ws/stream", true},
                   Case{"ws://[::1]:9000/ws/stream", true}, Case{"wss://gw.example.com/ws/stream", true},
                   Case{"ws://127.0.0.1.evil.test:9000/ws/stream", false}}) {
        sockets->tasks.clear();
        events.clear();
        context.streamURL = boost::urls::url(c.url);
        start();
        EXPECT_EQ(sockets->tasks.size(), c.connects ? 1u : 0u) << c.url;
        if (!c.connects) {
            EXPECT_EQ(states(), (std::vector<UplinkState>{{UplinkState::failed{"服务器地址未加密，已拒绝发送登录凭证"}}}))
                << c.url;
            scheduler.advance(60);
            EXPECT_TRUE(sockets->tasks.empty()) << c.url;
        }
        uplink->endSession("test", false);
        run();
    }
}

TEST_F(StreamUplinkTest, GoodbyeOnlyWhileStreaming) {
    auto first = start();
    task().open();
    run();
    uplink->endSession("用户停止", true);
    run();
    EXPECT_EQ(task().cancelCode, 1001);
    EXPECT_EQ(sentTypes(task()), (std::vector<std::string>{"hello"}));
    EXPECT_EQ(eventsOf<UplinkEvent::state>().back(), (UplinkEvent::state{{UplinkState::idle{}}, first}));

    auto second = start();
    welcome();
    auto& old = task();
    auto third = uplink->startSession(context);
    run();
    EXPECT_EQ(sentTypes(old), (std::vector<std::string>{"hello", "broadcast", "broadcast", "bye"}));
    EXPECT_EQ(sentJSON(old)[2]["on"], false);
    EXPECT_FALSE(old.cancelCode) << "closes once the bye is out";
    old.completeSends();
    EXPECT_EQ(old.cancelCode, 1000);
    auto stateEvents = eventsOf<UplinkEvent::state>();
    EXPECT_EQ(stateEvents[stateEvents.size() - 2], (UplinkEvent::state{{UplinkState::idle{}}, second}));
    EXPECT_EQ(stateEvents.back(), (UplinkEvent::state{{UplinkState::connecting{1}}, third}));

    // A bye that never completes still closes after a second.
    welcome();
    auto& stuck = task();
    uplink->endSession("退出", true);
    run();
    scheduler.advance(0.99);
    EXPECT_FALSE(stuck.cancelCode);
    scheduler.advance(0.02);
    EXPECT_EQ(stuck.cancelCode, 1000);

    events.clear();
    uplink->endSession("again", true);
    run();
    EXPECT_TRUE(events.empty()) << "no session, nothing happens";
}

TEST_F(StreamUplinkTest, SettingsBeforeTheWelcomeGoOutAfterIt) {
    start();
    uplink->updateSettings({{"op_speed", "fast"}});
    uplink->updateSettings({{"early_action", true}, {"op_speed", "slow"}});
    run();
    EXPECT_EQ(sentTypes(task()), (std::vector<std::string>{"hello"}));
    welcome({{"resumed", true}});
    EXPECT_EQ(sentJSON(task()).back(),
              (json{{"type", "settings"}, {"early_action", true}, {"op_speed", "slow"}}));

    uplink->updateSettings({{"ai_level", "3"}});
    run();
    EXPECT_EQ(sentJSON(task()).back(), (json{{"type", "settings"}, {"ai_level", "3"}}));

    // A reconnection's hello carries the merged settings.
    task().complete(std::nullopt);
    scheduler.advance(0.5);
    EXPECT_EQ(sentJSON(task()).at(0)["settings"],
              (json{{"ai_level", "3"}, {"early_action", true}, {"op_speed", "slow"}}));
}

TEST_F(StreamUplinkTest, HelloOnlySettingsWaitForTheNextHello) {
    start();
    uplink->syncHelloSettings({{"ai_level", "2"}});
    run();
    welcome();
    uplink->syncHelloSettings({{"ai_level", "3"}});
    run();
    EXPECT_EQ(sentTypes(task()), (std::vector<std::string>{"hello", "broadcast"}))
        << "neither sent at once nor after the welcome";

    task().complete(std::nullopt);
    scheduler.advance(0.5);
    EXPECT_EQ(sentJSON(task()).at(0)["settings"], (json{{"ai_level", "3"}}));
}

TEST_F(StreamUplinkTest, DownlinkDispatch) {
    auto id = start();
    welcome();
    deliver({{"type", "hud"}, {"text", "x"}, {"gen", 2}});
    deliver({{"type", "Welcome"}});
    deliver({{"type", "pong"}, {"t", 1}});
    ASSERT_TRUE(task().deliverText("not json"));
    run();
    ASSERT_TRUE(task().deliver(plat::WebSocketIncoming{true, Bytes{1, 2, 3}}));
    run();
    auto messages = eventsOf<UplinkEvent::message>();
    ASSERT_EQ(messages.size(), 1u) << "unknown types, pongs, bad texts and binaries are not handed on";
    EXPECT_TRUE(std::holds_alternative<GatewayMessage::hud>(messages[0].value.value));
    EXPECT_EQ(messages[0].sessionID, id);
    EXPECT_EQ(lastState(), UplinkState{UplinkState::streaming{}});
    EXPECT_EQ(task().receivers.size(), 1u) << "the receive loop goes on";

    task().failReceive(networkError());
    run();
    EXPECT_EQ(lastState(), (UplinkState{UplinkState::retrying{0, 0.5, "接收失败:tabloom.websocket#5"}}));
}

TEST_F(StreamUplinkTest, AnUnreadableMessageIsLoggedWithItsFirst120Characters) {
    const auto repeat = [](const std::string& piece, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) text += piece;
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"short", "not json", "not json"},
        {"exactly 120", repeat("x", 120), repeat("x", 120)},
        {"121", repeat("y", 121), repeat("y", 120)},
        {"4 MiB", repeat("z", 4 * 1024 * 1024 - 1), repeat("z", 120)},
        {"Chinese", repeat("牌", 200), repeat("牌", 120)},
        {"control characters escaped after the cut", "{\r\n\t" + repeat("a", 200), "{\\r\\n\\t" + repeat("a", 117)},
        {"a flag stays whole", repeat("b", 119) + "\U0001F1E8\U0001F1F3c", repeat("b", 119) + "\U0001F1E8\U0001F1F3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A window each: more such lines in one would be left out and counted.
        scheduler.advance(PeerLineLimit::windowSeconds);
        start();
        welcome();
        ASSERT_TRUE(task().deliverText(c.text));
        run();
        uplink->endSession("下一例", false);
        run();
        EXPECT_EQ(count(logLines(), "[uplink] 下行消息无法解析(" + c.quoted + ")"), 1u);
    }
}

// A gateway that floods distinct unknown types leaves a few of them in the
// log, and, when the session ends, how many were left out.
TEST_F(StreamUplinkTest, AFloodOfUnknownTypesLeavesAFewLinesAndTheirCount) {
    start();
    welcome();
    const int flood = 1000;
    for (int i = 0; i < flood; ++i) deliver(json{{"type", "flood" + std::to_string(i)}});
    uplink->endSession("结束", false);
    run();
    const auto lines = logLines();
    std::size_t written = 0;
    for (const auto& line : lines) written += line.starts_with("[uplink] 忽略未知下行 type=flood") ? 1 : 0;
    EXPECT_EQ(written, static_cast<std::size_t>(PeerLineLimit::linesPerWindow));
    const auto left = std::find(lines.begin(), lines.end(),
                                "[uplink] " + PeerLineLimit::omittedText("忽略未知下行", flood - written));
    ASSERT_NE(left, lines.end());
    ASSERT_NE(left + 1, lines.end());
    EXPECT_TRUE(left[1].starts_with("[uplink] 会话结束 ")) << "the count comes just before the session's end";
}

// Routine welcomes use up their own budget, never the warning that the
// gateway dropped the session it was asked to resume.
TEST_F(StreamUplinkTest, RoutineWelcomesLeaveRoomForTheNewSessionWarning) {
    start();
    welcome();
    for (int i = 0; i < 50; ++i) deliver({{"type", "welcome"}, {"resumed", true}, {"server", {{"version", i}}}});
    deliver({{"type", "welcome"}, {"resumed", false}, {"gen", 7}});
    const auto lines = logLines();
    EXPECT_EQ(count(lines, "[uplink] ⚠️ 请求续会话但网关开了新会话(网关重启或超过宽限期)gen=7"), 1u);
}

TEST_F(StreamUplinkTest, CallbacksOfAnOldConnectionAreIgnored) {
    start();
    auto old = sockets->tasks.back();
    old->complete(networkError());
    run();
    scheduler.advance(0.5);
    ASSERT_EQ(sockets->tasks.size(), 2u);
    old->closeFromServer(1008, std::nullopt);
    old->open();
    old->deliverText(R"({"type":"welcome"})");
    run();
    EXPECT_EQ(lastState(), (UplinkState{UplinkState::connecting{2}}));
}

// MARK: video path and flow control

TEST_F(StreamUplinkTest, DropChainWithCountersAndKeyframeReasons) {
    start();
    submit(sample(100, true, 1));
    auto stats = uplink->statsSnapshot();
    EXPECT_EQ(stats.droppedNotStreaming, 1);
    EXPECT_TRUE(keyframeReasons().empty()) << "no keyframe is requested while not streaming";

    welcome();
    scheduler.advance(1);
    submit(sample(100, false, 2));
    EXPECT_EQ(keyframeReasons(), (std::vector<std::string>{"等关键帧"}));
    submit(sample(100, true, 3));
    submit(sample(100, false, 4));
    ASSERT_EQ(task().binaries().size(), 2u);

    // An empty keyframe is invalid and puts the client back into the wait.
    scheduler.advance(1);
    submit(sample(0, true, 5));
    scheduler.advance(1);
    submit(sample(100, false, 6));
    scheduler.advance(1);
    submit(sample(100, true, 7, 65536, 10));
    EXPECT_EQ(task().binaries().size(), 2u);
    EXPECT_EQ(keyframeReasons(), (std::vector<std::string>{"等关键帧", "包超限", "等关键帧", "包超限"}));

    stats = uplink->statsSnapshot();
    EXPECT_EQ(stats.framesIn, 7);
    EXPECT_EQ(stats.droppedWaitingKeyframe, 2);
    EXPECT_EQ(stats.droppedInvalid, 2);
    EXPECT_EQ(stats.lastSeq, 7u);
    EXPECT_EQ(stats.lastPtsMs, 280u);
    EXPECT_EQ(stats.inflightBytes, 2 * 136);
    EXPECT_EQ(stats.framesSent, 0) << "counted on completion";

    task().completeSends();
    run();
    stats = uplink->statsSnapshot();
    EXPECT_EQ(stats.framesSent, 2);
    EXPECT_EQ(stats.keyframesSent, 1);
    EXPECT_EQ(stats.bytesSent, 2 * 136);
    EXPECT_EQ(stats.inflightBytes, 0);
}

TEST_F(StreamUplinkTest, VideoGoesOutAsHeaderPlusSharedPayload) {
    start();
    welcome();
    auto s = sample(1000, true, 7);
    s.ptsMs = 500;
    s.header.wallMs = 900;
    s.header.flags = 0xff;
    auto payload = s.annexB;
    submit(s);
    ASSERT_EQ(task().binaries().size(), 1u);
    const auto& parts = task().binaries()[0]->message.parts;
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1], payload) << "the access unit is not copied";
    EXPECT_EQ(*parts[0], (Bytes{0x54, 0x42, 0x56, 0x31, 1, 3, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 1, 0xF4,
                                0, 0, 0, 0, 0, 0, 3, 0x84, 2, 0xD0, 3, 0xC0, 0, 0, 3, 0xE8}));
}

TEST_F(StreamUplinkTest, BudgetDropsOnlyNonKeyframesAboveTheBudget) {
    // Fill the pipe so that exactly `inflight` bytes are in flight, then offer one more sample.
    struct Case {
        std::int64_t inflight;
        bool keyframe;
        bool sent;
    };
    for (auto c : {Case{2'097'152, false, true}, Case{2'097'153, false, false}, Case{5 * 1024 * 1024, true, true}}) {
        sockets->tasks.clear();
        events.clear();
        start();
        welcome();
        submit(sample(static_cast<std::size_t>(c.inflight - 36), true, 1));
        ASSERT_EQ(uplink->statsSnapshot().inflightBytes, c.inflight);
        submit(sample(10, c.keyframe, 2));
        EXPECT_EQ(task().binaries().size(), c.sent ? 2u : 1u) << c.inflight;
        auto stats = uplink->statsSnapshot();
        EXPECT_EQ(stats.droppedBacklog, c.sent ? 0 : 1);
        if (!c.sent) {
            EXPECT_EQ(keyframeReasons(), (std::vector<std::string>{"上行积压"}));
        }
        uplink->endSession("test", false);
        run();
    }
}

TEST_F(StreamUplinkTest, AfterABacklogDropOnlyAKeyframeEndsTheWait) {
    start();
    welcome();
    submit(sample(2'097'200, true, 1));
    submit(sample(10, false, 2));  // backlog
    task().completeSends();
    run();
    scheduler.advance(0.1);
    submit(sample(10, false, 3));  // 100 ms later: waiting, request spaced out
    scheduler.advance(0.16);
    submit(sample(10, false, 4));  // past the 250 ms spacing: asked again
    submit(sample(10, true, 5));
    submit(sample(10, false, 6));
    EXPECT_EQ(keyframeReasons(), (std::vector<std::string>{"上行积压", "等关键帧"}));
    auto stats = uplink->statsSnapshot();
    EXPECT_EQ(stats.droppedBacklog, 1);
    EXPECT_EQ(stats.droppedWaitingKeyframe, 2);
    EXPECT_EQ(task().binaries().size(), 3u);

    // The gateway's own request ignores the spacing.
    scheduler.advance(0.01);
    deliver({{"type", "request_keyframe"}});
    EXPECT_EQ(keyframeReasons().back(), "网关要求");
    submit(sample(10, false, 7));
    EXPECT_EQ(task().binaries().size(), 3u) << "the gateway's request starts a wait too";
}

TEST_F(StreamUplinkTest, KeyframeSpacingZeroAsksEveryTime) {
    start();
    welcome({{"uplink", {{"keyframe_request_min_ms", 0}}}});
    submit(sample(10, false, 1));
    submit(sample(10, false, 2));
    EXPECT_EQ(keyframeReasons(), (std::vector<std::string>{"等关键帧", "等关键帧"}));
}

TEST_F(StreamUplinkTest, TwentyFiveSamplesWaitingDropTheLastAtSubmit) {
    start();
    welcome();
    for (std::uint32_t i = 0; i < 25; ++i) uplink->submit(sample(10, i == 0, i + 1));
    run();
    auto stats = uplink->statsSnapshot();
    EXPECT_EQ(stats.framesIn, 25);
    EXPECT_EQ(stats.droppedBacklog, 1);
    EXPECT_EQ(keyframeReasons(), (std::vector<std::string>{"上行队列积压"}));
    EXPECT_EQ(task().binaries().size(), 24u);
    submit(sample(10, false, 26));
    EXPECT_EQ(task().binaries().size(), 24u) << "the drop at submit starts a wait for a keyframe";
    EXPECT_EQ(uplink->statsSnapshot().droppedWaitingKeyframe, 1);
}

TEST_F(StreamUplinkTest, QueueAgeDropsOnlyAfterTheFirstPong) {
    start();
    welcome();
    submit(sample(10, true, 1));
    // Heartbeats go unanswered for 10 s: no pong yet, so no age and no drop.
    scheduler.advance(10);
    deliver({{"type", "hud"}});  // keeps the connection from going silent
    submit(sample(10, false, 2));
    EXPECT_EQ(task().binaries().size(), 2u);
    EXPECT_EQ(uplink->statsSnapshot().droppedDelay, 0);

    // Answer the newest heartbeat; the next one then ages past 1.5 s.
    auto pings = sentJSON(task());
    std::erase_if(pings, [](const json& m) { return m["type"] != "ping"; });
    ASSERT_EQ(pings.size(), 5u);
    deliver({{"type", "pong"}, {"t", pings.back()["t"]}});
    EXPECT_TRUE(uplink->statsSnapshot().rttMs.has_value());
    scheduler.advance(2);   // ping sent now
    scheduler.advance(1.5);
    submit(sample(10, false, 3));
    EXPECT_EQ(task().binaries().size(), 3u) << "1.5 s is not above the limit";
    scheduler.advance(0.01);
    submit(sample(10, true, 4));
    EXPECT_EQ(task().binaries().size(), 3u) << "a keyframe does not pass the age check";
    EXPECT_EQ(uplink->statsSnapshot().droppedDelay, 1);
    EXPECT_EQ(keyframeReasons(), (std::vector<std::string>{"排队超时"}));
}

TEST_F(StreamUplinkTest, HeartbeatSilenceDropsTheConnectionAfterTwentySeconds) {
    start();
    welcome();
    scheduler.advance(20);
    EXPECT_EQ(lastState(), UplinkState{UplinkState::streaming{}}) << "20 s is not above the limit";
    scheduler.advance(2);
    EXPECT_EQ(lastState(), (UplinkState{UplinkState::retrying{0, 0.5, "心跳超时(22 s 无下行)"}}));
    auto types = sentTypes(*sockets->tasks[0]);
    EXPECT_EQ(std::count(types.begin(), types.end(), "ping"), 10) << "one every 2 s";
}

TEST_F(StreamUplinkTest, AHeldGateLeavesTheNextMessageUnreadAndItsSilenceUncounted) {
    auto gate = std::make_shared<ReadGate>();
    uplink->readGate = gate;
    start();
    welcome();
    gate->hold();
    deliver({{"type", "advice"}, {"text", "跟注"}});
    EXPECT_TRUE(task().receivers.empty()) << "no read is asked for while the consumer is behind";

    scheduler.advance(60);
    EXPECT_EQ(lastState(), UplinkState{UplinkState::streaming{}}) << "the silence is ours";
    gate->release();
    run();
    ASSERT_EQ(task().receivers.size(), 1u);
    deliver({{"type", "advice"}, {"text", "弃牌"}});
    EXPECT_EQ(eventsOf<UplinkEvent::message>().size(), 2u);
    // From the release on, the gateway's silence counts again.
    scheduler.advance(22);
    EXPECT_EQ(lastState(), (UplinkState{UplinkState::retrying{0, 0.5, "心跳超时(22 s 无下行)"}}));
}

// A client that reads the gateway's messages in batches and one that reads
// them one by one end alike: the same events in the same order, the same
// messages sent, and nothing read after a message that ends the connection.
TEST(StreamUplinkBatches, ABatchEndsAsItsMessagesOneByOne) {
    struct Played {
        std::vector<UplinkEvent> events;
        std::vector<std::vector<std::string>> sent;  // per connection
        std::size_t largestBatchAskedFor = 0;
    };
    const std::vector<std::string> messages = {
        R"({"type":"welcome"})",
        R"({"type":"hud","gen":1,"text":"a"})",
        R"({"type":"welcome","gen":4})",
        R"({"type":"request_keyframe"})",
        "not json",
        R"({"type":"advice","text":"跟注"})",
        R"({"type":"welcome","resumed":false})",
        R"({"type":"status","worker":"failed"})",
        R"({"type":"welcome"})",
        R"({"type":"error","code":"E1","fatal":true})",
        R"({"type":"hud","gen":9,"text":"after the end"})",
        R"({"type":"welcome"})",
    };
    auto play = [&](std::size_t batch, std::size_t room) {
        plat::ManualScheduler scheduler;
        test::TempDir logs;
        DiagFile diag(logs.path(), scheduler);
        auto sockets = std::make_shared<test::FakeWebSocketFactory>();
        auto uplink = std::make_shared<StreamUplink>(scheduler, sockets, &diag);
        auto gate = std::make_shared<ReadGate>();
        gate->setRoom(room);
        uplink->readGate = gate;
        Played played;
        uplink->onEvent = [&](const UplinkEvent& event) { played.events.push_back(event); };
        HelloContext context;
        context.streamURL = boost::urls::url("wss://gw.test/ws/stream");
        context.platform = "wpk";
        context.wsToken = "token-1";
        context.machineID = "machine-1";
        const std::string id = uplink->startSession(context);
        scheduler.runUntilIdle();
        auto& task = *sockets->tasks.back();
        task.open();
        scheduler.runUntilIdle();
        for (std::size_t next = 0; next < messages.size() && !task.batchReceivers.empty();) {
            played.largestBatchAskedFor = std::max(played.largestBatchAskedFor, task.batchReceivers.front().most);
            std::vector<plat::WebSocketIncoming> taken;
            for (; next < messages.size() && taken.size() < std::min(batch, task.batchReceivers.front().most); ++next)
                taken.push_back({false, Bytes(messages[next].begin(), messages[next].end())});
            EXPECT_TRUE(task.deliverBatch(std::move(taken)));
            scheduler.runUntilIdle();
        }
        uplink->endSession("完", false);
        scheduler.runUntilIdle();
        // The session's id differs from run to run.
        for (const auto& t : sockets->tasks) {
            played.sent.push_back(t->texts());
            for (auto& text : played.sent.back())
                if (auto at = text.find(id); at != std::string::npos) text.replace(at, id.size(), "@");
        }
        for (auto& event : played.events)
            std::visit(
                [&](auto& e) {
                    if constexpr (requires { e.sessionID; }) e.sessionID = {};
                },
                event.value);
        return played;
    };
    const Played oneByOne = play(1, 1000);
    EXPECT_EQ(oneByOne.largestBatchAskedFor, 64u);
    for (std::size_t batch : {2u, 3u, 5u, 64u}) {
        const Played batched = play(batch, 1000);
        EXPECT_EQ(batched.events, oneByOne.events) << "batches of " << batch;
        EXPECT_EQ(batched.sent, oneByOne.sent) << "batches of " << batch;
    }
    // Each message may raise two events: a batch fits in half the room left.
    EXPECT_EQ(play(64, 6).largestBatchAskedFor, 3u);
    EXPECT_EQ(play(64, 1).largestBatchAskedFor, 1u);
}

// A read that failed behind a batch comes with it: its messages are taken
// first, then the connection is lost for the read's own cause.
TEST_F(StreamUplinkTest, AFaultBehindABatchFollowsItsMessages) {
    start();
    task().open();
    run();
    const std::string welcomeText = R"({"type":"welcome"})";
    const std::string hudText = R"({"type":"hud","gen":1,"text":"a"})";
    ASSERT_TRUE(task().deliverBatch({{false, Bytes(welcomeText.begin(), welcomeText.end())},
                                     {false, Bytes(hudText.begin(), hudText.end())}},
                                    networkError(plat::WebSocketErrors::protocolError)));
    run();
    EXPECT_EQ(eventsOf<UplinkEvent::welcome>().size(), 1u);
    EXPECT_EQ(eventsOf<UplinkEvent::message>().size(), 1u);
    EXPECT_EQ(lastState(), (UplinkState{UplinkState::retrying{0, 0.5, "接收失败:tabloom.websocket#10"}}));
}

TEST_F(StreamUplinkTest, BoostHeadroomAfterQuietAndBackOnADrop) {
    start();
    welcome();
    submit(sample(10, true, 1));
    task().completeSends();
    run();
    scheduler.advance(9.9);
    deliver({{"type", "hud"}});
    submit(sample(10, false, 2));
    EXPECT_TRUE(eventsOf<UplinkEvent::boostHeadroom>().empty());
    scheduler.advance(0.2);
    submit(sample(10, false, 3));
    EXPECT_EQ(eventsOf<UplinkEvent::boostHeadroom>(), (std::vector<UplinkEvent::boostHeadroom>{{true}}));
    submit(sample(400'000, false, 4));  // more than one second of video now in flight
    EXPECT_EQ(eventsOf<UplinkEvent::boostHeadroom>(),
              (std::vector<UplinkEvent::boostHeadroom>{{true}, {false}}));
    task().completeSends();
    run();
    submit(sample(10, false, 5));
    EXPECT_EQ(eventsOf<UplinkEvent::boostHeadroom>().back().value, true);

    deliver({{"type", "request_keyframe"}});
    submit(sample(10, false, 6));  // dropped while waiting
    EXPECT_EQ(eventsOf<UplinkEvent::boostHeadroom>().back().value, false);
}

TEST_F(StreamUplinkTest, AnUnboundedGatewayBitrateDoesNotOverflow) {
    start();
    welcome({{"capture", {{"fps", 8}, {"bitrate_kbps", 1e18}, {"target_kbps", 0}}}});
    submit(sample(10, true, 1));
    task().completeSends();
    run();
    scheduler.advance(10);
    submit(sample(10, false, 2));
    EXPECT_EQ(eventsOf<UplinkEvent::boostHeadroom>(), (std::vector<UplinkEvent::boostHeadroom>{{true}}));
}

TEST_F(StreamUplinkTest, StatsMessagesOnlyWhenTheWelcomeCarriesAPolicy) {
    start();
    welcome({{"uplink", nullptr}});
    scheduler.advance(12);
    auto types = sentTypes(task());
    EXPECT_EQ(std::count(types.begin(), types.end(), "stats"), 0);

    deliver({{"type", "welcome"}, {"uplink", {{"stats_interval_ms", 1000}, {"ping_interval_ms", 60000}}}});
    scheduler.advance(3);
    auto messages = sentJSON(task());
    std::erase_if(messages, [](const json& m) { return m["type"] != "stats"; });
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].dump(),
              R"({"dropped_budget":0,"dropped_delay":0,"dropped_wait_key":0,"frames_in":0,"keyframes":0,)"
              R"("ping_rtt_ms":null,"queue_bytes":0,"reconnects":1,"sent":0,"type":"stats"})");
}

TEST_F(StreamUplinkTest, SendRateAndStaleHUDInTheSnapshot) {
    start();
    welcome();
    EXPECT_EQ(uplink->statsSnapshot(), UplinkStats{}) << "a fresh session counts nothing";
    submit(sample(312'464, true, 1));
    submit(sample(312'464, false, 2));
    task().completeSends();
    run();
    uplink->noteStaleHUD();
    run();
    auto stats = uplink->statsSnapshot();
    EXPECT_EQ(stats.sendKbps, 1000);
    EXPECT_EQ(stats.staleHUD, 1);
    scheduler.advance(5.01);
    deliver({{"type", "hud"}});
    EXPECT_EQ(uplink->statsSnapshot().sendKbps, 0);
}

TEST_F(StreamUplinkTest, ScreenSizeNotedFromSamples) {
    start();
    submit(sample(10, true, 1, 0, 0));
    submit(sample(10, true, 2, 640, 480));
    welcome();
    EXPECT_EQ(sentJSON(task()).back(), (json{{"type", "screen"}, {"width", 640}, {"height", 480}}));
    submit(sample(10, true, 3, 640, 480));
    submit(sample(10, true, 4, 0, 480));
    auto types = sentTypes(task());
    EXPECT_EQ(std::count(types.begin(), types.end(), "screen"), 1);
    submit(sample(10, true, 5, 480, 640));
    EXPECT_EQ(sentJSON(task()).back(), (json{{"type", "screen"}, {"width", 480}, {"height", 640}}));
}

// MARK: shared helpers

TEST(StreamUplinkHelpers, RedactedURL) {
    struct Case {
        const char* url;
        const char* redacted;
    };
    for (auto c : {Case{"wss://gw.test:8443/ws/stream?token=secret#frag", "wss://gw.test:8443/ws/stream"},
                   Case{"wss://user:pass@gw.test/ws/stream", "wss://gw.test/ws/stream"},
                   Case{"ws://127.0.0.1:9/", "ws://127.0.0.1:9/"}, Case{"ws:/ws/stream", "ws://?/ws/stream"}}) {
        EXPECT_EQ(StreamUplink::redactedURL(boost::urls::url_view(c.url)), c.redacted) << c.url;
    }
}

TEST(StreamUplinkHelpers, Describe) {
    EXPECT_EQ(StreamUplink::describe(plat::WebSocketErrors::make(plat::WebSocketErrors::timedOut, "detail")),
              "tabloom.websocket#2");
    EXPECT_EQ(StreamUplink::describe(plat::Error{"posix", -5, ""}), "posix#-5");
}

}  // namespace
}  // namespace tabloom
