/*
 * Drives DdzUplink against a fake WebSocket factory, fake path monitors and a manually stepped
 * scheduler. The tests check its states, events, sent texts and binaries, stored resume points and
 * statistics. Free helpers play the server's side of each FakeWebSocketTask, and the fixture
 * records every UplinkEvent and keeps the last state in current. Time moves only when a test calls
 * run or advance, so each deadline is checked just before and at its edge. Most tests call start,
 * open the newest task and answer its hello with a welcome before acting.
 */
#include "link/DdzUplink.h"

#include <gtest/gtest.h>

#include "core/DiagFile.h"
#include "link/DdzTexts.h"
#include "link/FakePathMonitor.h"
#include "platform/base/ManualScheduler.h"
#include "support/FakeWebSocket.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using nlohmann::json;
using test::FakePathMonitor;
using test::FakeWebSocketTask;
using test::updateText;
using test::welcomeText;

// The server's side of the fake socket, in the order the WebSocket layer
// reports things: a close frame, then the task's end, then the calls it cut short.
void open(FakeWebSocketTask& t, std::optional<std::string> protocol = std::string("tabloom-ddz-v1")) {
    t.open(std::move(protocol));
}
bool deliver(FakeWebSocketTask& t, const std::string& text) { return t.deliverText(text); }
bool deliverBinary(FakeWebSocketTask& t, Bytes data) {
    return t.deliver(plat::WebSocketIncoming{true, std::move(data)});
}
// Ends the task, then fails every pending receive with the task's error, or with cancelled when
// there is none.
void end(FakeWebSocketTask& t, std::optional<plat::Error> error, std::optional<int> httpStatus) {
    t.complete(error, httpStatus);
    const auto cut = error.value_or(plat::WebSocketErrors::make(plat::WebSocketErrors::cancelled));
    while (!t.receivers.empty()) t.failReceive(cut);
}
// After the close frame the task ends with notConnected, which also fails the receives still
// waiting.
void closeFrame(FakeWebSocketTask& t, int code, std::optional<Bytes> reason = std::nullopt) {
    t.closeFromServer(code, std::move(reason));
    end(t, plat::WebSocketErrors::make(plat::WebSocketErrors::notConnected), std::nullopt);
}
// Answers the oldest outstanding ping; passing an error makes that ping fail.
void answerPing(FakeWebSocketTask& t, std::optional<plat::Error> error = std::nullopt) {
    auto handler = std::move(t.pings.front());
    t.pings.erase(t.pings.begin());
    handler(error);
}
// Gives the text <absent> when no header has that name, so a missing header shows plainly in a
// failed comparison.
std::string header(const FakeWebSocketTask& t, const std::string& name) {
    for (const auto& [key, value] : t.request.headers) {
        if (key == name) return value;
    }
    return "<absent>";
}
// Lists the type field of each text sent on the task, in sending order; a text without one gives
// an empty string.
std::vector<std::string> textTypes(const FakeWebSocketTask& t) {
    std::vector<std::string> out;
    for (const auto& text : t.texts()) out.push_back(json::parse(text).value("type", ""));
    return out;
}

// Two satisfied paths on different interfaces and one unsatisfied path, reported through
// FakePathMonitor to imitate network changes.
const plat::NetworkPath wired{plat::PathStatus::satisfied, {{plat::InterfaceType::wired, "eth0"}}};
const plat::NetworkPath wifi{plat::PathStatus::satisfied, {{plat::InterfaceType::wifi, "wlan0"}}};
const plat::NetworkPath offline{plat::PathStatus::unsatisfied, {}};

// The payload is bytes filled with 0x11. flags goes in the header's third field, where the tests
// use bit 0 for a keyframe and bit 1 for parameter sets, so 3 is a keyframe that carries them.
LoopbackVideoSample ddzSample(std::uint32_t flags, std::size_t bytes = 100, std::int64_t width = 720,
                           std::int64_t height = 1280) {
    LoopbackVideoSample s;
    s.width = width;
    s.height = height;
    s.ptsMs = 40;
    s.header = {900, 7, flags};
    s.annexB = std::make_shared<const Bytes>(bytes, 0x11);
    return s;
}

constexpr std::uint32_t kKeyWithParameters = 3;

class DdzUplinkTest : public ::testing::Test {
protected:
    // The monitor factory keeps every monitor the uplink creates so tests can report paths to it.
    // The event handler updates current even after a test clears events.
    void SetUp() override {
        uplink = DdzUplink::make(
            store, scheduler, sockets,
            [this] {
                auto monitor = std::make_shared<FakePathMonitor>();
                monitors.push_back(monitor);
                return monitor;
            },
            &diag);
        uplink->setOnEvent([this](const UplinkEvent& event) {
            events.push_back(event);
            if (auto* s = std::get_if<UplinkEvent::state>(&event.value)) current = s->value;
        });
    }

    // Runs the scheduler after start, so the first socket task exists on return; the returned id
    // is the one every state event of this start carries.
    std::string start() {
        std::string id = uplink->start(url, "tok-123", "machine-9");
        scheduler.runUntilIdle();
        return id;
    }
    FakeWebSocketTask& task(std::size_t index) { return *sockets->tasks.at(index); }
    FakeWebSocketTask& last() { return *sockets->tasks.back(); }
    void run() { scheduler.runUntilIdle(); }

    // Opens the newest task and answers its hello with a welcome.
    void welcome(const std::string& session, std::int64_t generation, bool resumed,
                 const std::string& video = "idle") {
        // Works on the newest task, so after a reconnect it answers the new socket rather than the
        // old one.
        open(last());
        run();
        ASSERT_TRUE(deliver(last(), welcomeText(session, generation, resumed, video)));
        run();
    }
    // A streaming session whose gateway captures.
    void streamingAndCapturing() {
        start();
        welcome("sess-1", 1, false, "capturing");
        // Clearing here leaves only what follows a welcome that already reports capturing.
        events.clear();
    }

    // Unlike current, this list is emptied whenever a test clears events.
    std::vector<UplinkState> states() const {
        std::vector<UplinkState> out;
        for (const auto& e : events) {
            if (auto* s = std::get_if<UplinkEvent::state>(&e.value)) out.push_back(s->value);
        }
        return out;
    }
    UplinkState lastState() const { return current; }
    std::vector<std::string> keyframeReasons() const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (auto* k = std::get_if<UplinkEvent::needKeyframe>(&e.value)) out.push_back(k->reason);
        }
        return out;
    }
    // Takes the sessionId of the hello sent on the task: empty for a fresh session, the stored id
    // when resuming.
    std::string helloSession(FakeWebSocketTask& t) {
        for (const auto& text : t.texts()) {
            auto m = json::parse(text);
            if (m["type"] == "hello") return m["sessionId"];
        }
        return "<no hello>";
    }

    test::TempDir dir;
    std::shared_ptr<plat::Defaults> defaults = std::make_shared<plat::Defaults>(dir.path() / "standard.json");
    std::shared_ptr<DdzResumeStore> store = std::make_shared<DdzResumeStore>(defaults);
    // The uplink writes to a log of the test's own, never the user's.
    plat::ManualScheduler logScheduler;
    // logScheduler is separate from scheduler, so run and advance never step the log.
    DiagFile diag{dir.path() / "logs", logScheduler};
    plat::ManualScheduler scheduler;
    std::shared_ptr<test::FakeWebSocketFactory> sockets = std::make_shared<test::FakeWebSocketFactory>();
    std::vector<std::shared_ptr<FakePathMonitor>> monitors;
    std::shared_ptr<DdzUplink> uplink;
    std::vector<UplinkEvent> events;
    UplinkState current;  // the last state emitted, whatever was cleared
    const std::string url = "ws://127.0.0.1:9/ws/stream";
};

using S = UplinkState;

TEST_F(DdzUplinkTest, ConnectsSendsHelloAndStreams) {
    std::string id = start();
    ASSERT_EQ(sockets->tasks.size(), 1u);
    auto& t = task(0);
    EXPECT_EQ(t.request.url, url);
    EXPECT_EQ(header(t, "Authorization"), "Bearer tok-123");
    EXPECT_EQ(header(t, "X-Tabloom-Machine-ID"), "machine-9");
    EXPECT_EQ(t.request.subprotocols, std::vector<std::string>{"tabloom-ddz-v1"});
    // The request timeout matches the 45 s handshake deadline checked in HandshakeDeadline.
    EXPECT_EQ(t.request.timeoutSeconds, 45);
    EXPECT_EQ(t.maximumMessageSize, 1048576u);
    EXPECT_TRUE(t.resumed);

    open(t);
    run();
    ASSERT_EQ(t.texts().size(), 1u);
    // Nothing is stored for this url, so the hello asks for no session.
    EXPECT_EQ(t.texts()[0], DdzWire::hello("").dump());
    json hud = {{"gen", 1}, {"text", "叫地主"}};
    json w = json::parse(welcomeText("sess-1", 1, false));
    w["hud"] = hud;
    deliver(t, w.dump());
    run();
    // The welcome's session and generation become the resume point for this url.
    EXPECT_EQ(store->load(url), (DdzResumePoint{"sess-1", 1}));
    // A welcome whose video status is idle makes the uplink ask for video with video_start.
    EXPECT_EQ(textTypes(t), (std::vector<std::string>{"hello", "video_start"}));

    deliver(t, updateText("sess-1", 1, 2, "capturing"));
    run();
    // Streaming is reached at the welcome; the capturing update adds no state.
    EXPECT_EQ(states(), (std::vector<S>{S{S::connecting{1}}, S{S::handshaking{}}, S{S::streaming{}}}));
    for (const auto& e : events) {
        if (auto* s = std::get_if<UplinkEvent::state>(&e.value)) {
            // State events carry the id start returned, not the gateway's session name.
            EXPECT_EQ(s->sessionID, id);
        }
    }
    ASSERT_GE(events.size(), 6u);
    // Events 0 to 2 are the three states, so ddzReady and the welcome's hud message follow as
    // events 3 and 4.
    auto& ready = std::get<UplinkEvent::ddzReady>(events[3].value);
    EXPECT_EQ(ready.capture.fps, 12);
    EXPECT_EQ(ready.generation, 1);
    EXPECT_FALSE(ready.resumed);
    EXPECT_EQ(ready.sessionID, id);
    auto& message = std::get<UplinkEvent::message>(events[4].value);
    EXPECT_EQ(std::get<GatewayMessage::hud>(message.value.value).value.text, "叫地主");
    // The update that reports capturing brings exactly one keyframe request.
    EXPECT_EQ(keyframeReasons(), std::vector<std::string>{"开始上传"});
}

TEST_F(DdzUplinkTest, TokenTravelsOnlyEncryptedOrToThisMachine) {
    // The token goes out over ws only to loopback hosts: any 127.x address, localhost and ::1. It
    // goes to any host over wss. Any other ws host or a non-WebSocket scheme fails before a task
    // is even created.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"ws://127.0.0.1:9/ws/stream", true}, {"ws://127.8.0.1/ws/stream", true},
        {"ws://localhost:9/ws/stream", true}, {"ws://[::1]:9/ws/stream", true},
        {"wss://ddz.example.com/ws/stream", true}, {"ws://ddz.example.com/ws/stream", false},
        {"ws://10.0.0.1/ws/stream", false}, {"http://127.0.0.1/ws/stream", false},
    };
    for (const auto& [address, allowed] : cases) {
        SCOPED_TRACE(address);
        std::size_t before = sockets->tasks.size();
        uplink->start(address, "tok", "m");
        run();
        if (allowed) {
            ASSERT_EQ(sockets->tasks.size(), before + 1);
            EXPECT_EQ(header(last(), "Authorization"), "Bearer tok");
        } else {
            EXPECT_EQ(sockets->tasks.size(), before) << "no connection at all";
            EXPECT_EQ(lastState(), (S{S::failed{"服务器地址未加密，已拒绝发送登录凭证"}}));
        }
    }
}

TEST_F(DdzUplinkTest, ResumesAfterADropWithTheLastSession) {
    start();
    welcome("sess-1", 4, false);
    // A drop after a welcome retries at attempt 0 after 0.5 s, and the old task is cancelled with
    // 1001.
    end(task(0), plat::WebSocketErrors::make(plat::WebSocketErrors::connectionLost), std::nullopt);
    run();
    EXPECT_EQ(lastState(), (S{S::retrying{0, 0.5, "tabloom.websocket#5"}}));
    EXPECT_EQ(task(0).cancelCode, 1001);
    // Advancing exactly the retry delay creates the second task.
    scheduler.advance(0.5);
    ASSERT_EQ(sockets->tasks.size(), 2u);
    EXPECT_EQ(lastState(), (S{S::connecting{1}}));
    // The resumed welcome raises the generation from 4 to 5, which is accepted and saved.
    welcome("sess-1", 5, true);
    EXPECT_EQ(helloSession(task(1)), "sess-1");
    EXPECT_EQ(lastState(), (S{S::streaming{}}));
    EXPECT_EQ(store->load(url), (DdzResumePoint{"sess-1", 5}));
    EXPECT_EQ(uplink->statsSnapshot().reconnects, 1);

    // A receive that fails on its own (too large a message) drops the connection too.
    task(1).failReceive(plat::WebSocketErrors::make(plat::WebSocketErrors::messageTooLarge));
    run();
    EXPECT_EQ(lastState(), (S{S::retrying{0, 0.5, "接收失败:tabloom.websocket#9"}}));
    // A resumed welcome that does not raise the generation is refused.
    scheduler.advance(0.5);
    // Generation 5 again, equal to the stored one, fails the session instead of retrying.
    welcome("sess-1", 5, true);
    EXPECT_EQ(lastState(), (S{S::failed{"服务协议不匹配，已断开"}}));
}

TEST_F(DdzUplinkTest, StoredPointIsResumedAnd4404ResetsItOnlyWhileResuming) {
    ASSERT_TRUE(store->save({"old-session", 3}, url));
    start();
    open(task(0));
    run();
    EXPECT_EQ(helloSession(task(0)), "old-session");
    // While a stored point is being resumed, close code 4404 clears the store and reconnects with
    // a fresh hello at once, with no retry delay.
    closeFrame(task(0), 4404, Bytes{'g', 'o', 'n', 'e'});
    run();
    EXPECT_FALSE(store->load(url));
    ASSERT_EQ(sockets->tasks.size(), 2u);
    EXPECT_EQ(lastState(), (S{S::connecting{1}}));
    welcome("new-session", 1, false);
    EXPECT_EQ(helloSession(task(1)), "");
    EXPECT_EQ(lastState(), (S{S::streaming{}}));

    // On a connection that is not resuming a stored point, 4404 is fatal.
    closeFrame(task(1), 4404);
    run();
    EXPECT_EQ(lastState(), (S{S::failed{"原会话不可用，请核对账号服务；未自动新建牌局"}}));
    // A failed state never reconnects, however much time passes.
    scheduler.advance(60);
    EXPECT_EQ(sockets->tasks.size(), 2u);
}

TEST_F(DdzUplinkTest, CloseCodesDecideBetweenRetryAndFailure) {
    struct Case {
        int code;
        std::string reason;
        S state;
    };
    // 4400, 4403, 4409, 4450 and 4500 each fail with their own message, and a 4400 reason is shown
    // trimmed. 1011 and 4600 retry, and the retry text carries only the code, never the 4600
    // reason bytes.
    const std::vector<Case> cases = {
        {4400, "", S{S::failed{"服务暂不支持 iOS 斗地主，请等待服务端更新"}}},
        {4400, " quota ", S{S::failed{"斗地主服务拒绝连接（服务端原因：quota）"}}},
        {4403, "", S{S::failed{"平台账号、设备或斗地主权益未授权，请重新登录核对"}}},
        {4409, "", S{S::failed{"连接已被另一页面接管"}}},
        {4500, "", S{S::failed{"牌局保存或恢复失败，请核对服务存储后重连；原资料保留"}}},
        {4450, "", S{S::failed{"斗地主服务拒绝连接，请核对权限与服务版本"}}},
        {1011, "", S{S::retrying{0, 0.5, "服务器关闭 code=1011"}}},
        {4600, "\xff\xfe", S{S::retrying{0, 0.5, "服务器关闭 code=4600"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        start();
        welcome("sess-" + std::to_string(c.code) + std::to_string(c.reason.size()), 1, false);
        std::size_t before = sockets->tasks.size();
        closeFrame(last(), c.code, Bytes(c.reason.begin(), c.reason.end()));
        run();
        EXPECT_EQ(lastState(), c.state);
        scheduler.advance(1);
        // One second later a retrying case has opened exactly one new task, and a failed case
        // none.
        EXPECT_EQ(sockets->tasks.size(), before + (std::holds_alternative<S::failed>(c.state.value) ? 0 : 1));
        // Stopping resets the uplink so the next case starts from idle.
        uplink->stop("next case");
        run();
    }
}

TEST_F(DdzUplinkTest, RefusedUpgradesByStatus) {
    // Refused upgrades fail with one message for 400, 404 and 503 and another for 401 and 403.
    // Only 500 retries, and with no welcome before it the attempt count is 1, not 0.
    const std::vector<std::pair<int, S>> cases = {
        {400, S{S::failed{"斗地主账号服务尚未开放或版本不匹配"}}},
        {404, S{S::failed{"斗地主账号服务尚未开放或版本不匹配"}}},
        {503, S{S::failed{"斗地主账号服务尚未开放或版本不匹配"}}},
        {401, S{S::failed{"账号或设备未获授权，请重新登录核对"}}},
        {403, S{S::failed{"账号或设备未获授权，请重新登录核对"}}},
        {500, S{S::retrying{1, 0.5, "tabloom.websocket#8"}}},
    };
    for (const auto& [status, state] : cases) {
        SCOPED_TRACE(status);
        start();
        std::size_t before = sockets->tasks.size();
        end(last(), plat::WebSocketErrors::make(plat::WebSocketErrors::upgradeRefused), status);
        run();
        EXPECT_EQ(lastState(), state);
        scheduler.advance(0.5);
        EXPECT_EQ(sockets->tasks.size(), before + (status == 500 ? 1 : 0));
        uplink->stop("next case");
        run();
    }
}

TEST_F(DdzUplinkTest, SubprotocolMustBeEchoed) {
    // Both a missing and a different subprotocol fail before hello is sent. Neither case retries
    // later, so two starts leave exactly two tasks.
    for (std::optional<std::string> protocol : {std::optional<std::string>(), std::optional<std::string>("chat")}) {
        start();
        open(last(), protocol);
        run();
        EXPECT_EQ(lastState(), (S{S::failed{"服务未确认斗地主账号协议，已断开"}}));
        EXPECT_TRUE(last().texts().empty());
        scheduler.advance(60);
        uplink->stop("next");
        run();
    }
    EXPECT_EQ(sockets->tasks.size(), 2u);
}

TEST_F(DdzUplinkTest, RetryLadder) {
    start();
    std::vector<double> delays;
    // Without a welcome each failure raises the attempt and doubles the delay from 0.5 s up to a
    // 10 s cap: 0.5, 1, 2, 4, 8, then 10. The next connecting state counts one above the retry.
    for (int i = 0; i < 8; ++i) {
        end(last(), plat::WebSocketErrors::make(plat::WebSocketErrors::cannotConnect), std::nullopt);
        run();
        S now = lastState();
        auto* retrying = std::get_if<S::retrying>(&now.value);
        ASSERT_TRUE(retrying);
        EXPECT_EQ(retrying->attempt, i + 1);
        delays.push_back(retrying->delay);
        scheduler.advance(retrying->delay);
        EXPECT_EQ(lastState(), (S{S::connecting{i + 2}}));
    }
    EXPECT_EQ(delays, (std::vector<double>{0.5, 1, 2, 4, 8, 10, 10, 10}));

    // After a welcome the count starts again: 0.5 s twice, then up the ladder.
    welcome("sess-1", 1, false);
    delays.clear();
    for (int i = 0; i < 3; ++i) {
        // An end with no error retries with a fixed reason. Attempts 0 and 1 both wait 0.5 s and
        // attempt 2 waits 1 s.
        end(last(), std::nullopt, std::nullopt);
        run();
        S now = lastState();
        auto* retrying = std::get_if<S::retrying>(&now.value);
        ASSERT_TRUE(retrying);
        EXPECT_EQ(retrying->attempt, i);
        EXPECT_EQ(retrying->reason, "连接结束");
        delays.push_back(retrying->delay);
        scheduler.advance(retrying->delay);
    }
    EXPECT_EQ(delays, (std::vector<double>{0.5, 0.5, 1}));
}

TEST_F(DdzUplinkTest, PathChangesReconnectAfterTheySettle) {
    start();
    welcome("sess-1", 1, false);
    ASSERT_EQ(monitors.size(), 1u);
    auto& monitor = *monitors[0];
    // The first report only sets a baseline; five seconds on there is still one task.
    monitor.report(wired);  // baseline
    run();
    scheduler.advance(5);
    EXPECT_EQ(sockets->tasks.size(), 1u);

    monitor.report(offline);  // nothing by itself
    run();
    scheduler.advance(1);
    EXPECT_EQ(sockets->tasks.size(), 1u);

    // Two quick switches: one reconnect, 0.5 s after the last.
    monitor.report(wifi);
    run();
    scheduler.advance(0.3);
    monitor.report(wired);
    run();
    scheduler.advance(0.4);
    EXPECT_EQ(sockets->tasks.size(), 1u);
    events.clear();
    // The timer fires 0.5 s after the second switch (0.4 + 0.1 s). The old task is cancelled with
    // 1001 and a new connection starts at attempt 1, resuming sess-1.
    scheduler.advance(0.1);
    ASSERT_EQ(sockets->tasks.size(), 2u);
    EXPECT_EQ(task(0).cancelCode, 1001);
    EXPECT_EQ(states(), std::vector<S>{S{S::connecting{1}}});
    welcome("sess-1", 2, true);
    EXPECT_EQ(helloSession(task(1)), "sess-1");

    // A failed session never reconnects.
    deliverBinary(last(), Bytes{1, 2, 3});
    run();
    EXPECT_EQ(lastState(), (S{S::failed{"服务协议不匹配，已断开"}}));
    monitor.report(wifi);
    run();
    scheduler.advance(5);
    EXPECT_EQ(sockets->tasks.size(), 2u);
}

TEST_F(DdzUplinkTest, DownlinkTextKeepsTheConnectionWithoutPongs) {
    start();
    welcome("sess-1", 1, false, "capturing");
    std::int64_t sequence = 1;
    for (int i = 0; i < 15; ++i) {  // 60 s of updates, 4 s apart, no pong ever
        scheduler.advance(4);
        ASSERT_TRUE(deliver(task(0), updateText("sess-1", 1, ++sequence, "capturing")));
        run();
    }
    EXPECT_EQ(lastState(), (S{S::streaming{}}));
    // Downlink text counts as liveness, so the unanswered ping does not drop the link.
    EXPECT_EQ(task(0).pings.size(), 1u);  // one ping, still outstanding

    // Then silence: dropped once 30 s have passed since the last update.
    scheduler.advance(25);
    EXPECT_EQ(lastState(), (S{S::streaming{}}));
    scheduler.advance(5);
    EXPECT_EQ(lastState(), (S{S::retrying{0, 0.5, "心跳超时(30 s 无下行)"}}));
}

TEST_F(DdzUplinkTest, PongsAndPingFailures) {
    start();
    welcome("sess-1", 1, false, "capturing");
    scheduler.advance(5);
    ASSERT_EQ(task(0).pings.size(), 1u);
    // After an answered ping the next one goes out 5 s later; a ping that fails retries with its
    // error in the reason.
    answerPing(task(0));
    run();
    scheduler.advance(5);
    ASSERT_EQ(task(0).pings.size(), 1u);
    answerPing(task(0), plat::WebSocketErrors::make(plat::WebSocketErrors::connectionLost));
    run();
    EXPECT_EQ(lastState(), (S{S::retrying{0, 0.5, "心跳失败:tabloom.websocket#5"}}));
}

TEST_F(DdzUplinkTest, AHeldGateLeavesTheNextMessageUnreadAndItsSilenceUncounted) {
    // Passing a gate replaces the fixture's handler, which then only tracks current. Holding the
    // gate stops the uplink from asking for the next read.
    auto gate = std::make_shared<ReadGate>();
    uplink->setOnEvent(
        [this](const UplinkEvent& event) {
            if (auto* s = std::get_if<UplinkEvent::state>(&event.value)) current = s->value;
        },
        gate);
    start();
    welcome("sess-1", 1, false, "capturing");
    gate->hold();
    ASSERT_TRUE(deliver(task(0), updateText("sess-1", 1, 2, "capturing")));
    run();
    EXPECT_TRUE(task(0).receivers.empty()) << "no read is asked for while the consumer is behind";

    // Sixty seconds of held reads neither pings nor trips the silence limit.
    scheduler.advance(60);
    EXPECT_TRUE(task(0).pings.empty()) << "no heartbeat while reads are held";
    EXPECT_EQ(lastState(), (S{S::streaming{}}));
    // Releasing the gate lets the uplink ask for exactly one read again.
    gate->release();
    run();
    EXPECT_EQ(task(0).receivers.size(), 1u);
}

TEST_F(DdzUplinkTest, VideoStartDeadlineAndDirectCapturing) {
    start();
    welcome("sess-1", 1, false);
    EXPECT_EQ(textTypes(task(0)), (std::vector<std::string>{"hello", "video_start"}));
    deliver(task(0), updateText("sess-1", 1, 2, "idle"));  // still idle: no second video_start
    run();
    // The video_start deadline is 15 s after the welcome: 14.9 s still streams, and 15 s retries.
    scheduler.advance(14.9);
    EXPECT_EQ(lastState(), (S{S::streaming{}}));
    scheduler.advance(0.1);
    EXPECT_EQ(lastState(), (S{S::retrying{0, 0.5, "云端未开始接收画面"}}));
    scheduler.advance(0.5);
    welcome("sess-1", 2, true);
    // A resumed welcome that is still idle sends video_start again.
    EXPECT_EQ(textTypes(task(1)), (std::vector<std::string>{"hello", "video_start"}));

    // Capturing already in the welcome: no video_start, keyframe at once.
    end(task(1), std::nullopt, std::nullopt);
    run();
    scheduler.advance(0.5);
    events.clear();
    welcome("sess-1", 3, true, "capturing");
    EXPECT_EQ(textTypes(task(2)), std::vector<std::string>{"hello"});
    EXPECT_EQ(keyframeReasons(), std::vector<std::string>{"开始上传"});
}

// A keyframe request from the gateway within 0.5 s of the one made at capture start is suppressed;
// after that it is passed on. A drop from capturing to idle retries, and an error status retries
// with the update's text in the reason.
TEST_F(DdzUplinkTest, GatewayVideoStatesWhileCapturing) {
    streamingAndCapturing();
    deliver(task(0), updateText("sess-1", 1, 2, "capturing", true));
    run();
    EXPECT_EQ(keyframeReasons(), std::vector<std::string>{});  // within 0.5 s of "开始上传"
    scheduler.advance(0.5);
    deliver(task(0), updateText("sess-1", 1, 3, "capturing", true));
    run();
    EXPECT_EQ(keyframeReasons(), std::vector<std::string>{"网关要求"});
    deliver(task(0), updateText("sess-1", 1, 4, "idle"));
    run();
    EXPECT_EQ(lastState(), (S{S::retrying{0, 0.5, "云端画面上传已中断"}}));
    scheduler.advance(0.5);
    welcome("sess-1", 2, true, "capturing");
    deliver(task(1), updateText("sess-1", 2, 2, "error"));
    run();
    EXPECT_EQ(lastState(), (S{S::retrying{0, 0.5, "云端识别中断:worker down"}}));
}

TEST_F(DdzUplinkTest, HandshakeDeadline) {
    start();
    open(task(0));
    run();
    // The handshake deadline runs 45 s from the open. Missing it retries at attempt 1, since no
    // welcome came.
    scheduler.advance(44.9);
    EXPECT_EQ(lastState(), (S{S::handshaking{}}));
    scheduler.advance(0.1);
    EXPECT_EQ(lastState(), (S{S::retrying{1, 0.5, "握手超时"}}));
}

TEST_F(DdzUplinkTest, RejectedDownlinkAndUnsavablePointAreFatal) {
    start();
    open(task(0));
    run();
    deliver(task(0), updateText("sess-1", 1, 1, "idle"));  // an update before any welcome
    run();
    EXPECT_EQ(lastState(), (S{S::failed{"服务协议不匹配，已断开"}}));

    // start works again after a failure.
    start();
    // A 129-character session id exceeds the store's 128-character limit. Because the point can't
    // be saved, the welcome fails the session.
    welcome(std::string(129, 's'), 1, false);
    EXPECT_EQ(lastState(), (S{S::failed{"会话恢复信息无法安全保存，已断开；请检查本机存储"}}));
}

TEST_F(DdzUplinkTest, StopWhileHandshakingClosesAtOnce) {
    // Stopping with nothing started emits no event.
    uplink->stop("nothing open");
    run();
    EXPECT_TRUE(events.empty());

    ASSERT_TRUE(store->save({"old", 2}, url));
    std::string id = start();
    open(task(0));
    run();
    events.clear();
    // Stopping mid-handshake cancels with 1001 at once, after only the hello. It also clears the
    // stored point, emits idle with this start's id and cancels the path monitor.
    uplink->stop("user");
    run();
    EXPECT_EQ(task(0).cancelCode, 1001);
    EXPECT_EQ(textTypes(task(0)), std::vector<std::string>{"hello"});
    EXPECT_FALSE(store->load(url));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (UplinkEvent{UplinkEvent::state{S{S::idle{}}, id}}));
    EXPECT_TRUE(monitors[0]->cancelled);
}

TEST_F(DdzUplinkTest, StopWhileStreamingSaysGoodbye) {
    start();
    welcome("sess-1", 1, false, "capturing");
    uplink->stop("user");
    run();
    // While streaming, stop sends video_stop then bye, and closes with 1000 only once the bye's
    // send completes.
    EXPECT_EQ(textTypes(task(0)), (std::vector<std::string>{"hello", "video_stop", "bye"}));
    EXPECT_FALSE(task(0).cancelCode);
    // Index 2 is the bye, after hello and video_stop.
    task(0).completeSend(2);  // the bye went out
    run();
    EXPECT_EQ(task(0).cancelCode, 1000);
    // The old socket's events are no longer acted on.
    closeFrame(task(0), 4409);
    run();
    EXPECT_EQ(lastState(), (S{S::idle{}}));

    // Without the bye's completion, the close follows after 1 s.
    start();
    welcome("sess-2", 1, false, "capturing");
    uplink->stop("user");
    run();
    // Without the completion the close comes 1 s after stop, not before.
    scheduler.advance(0.9);
    EXPECT_FALSE(task(1).cancelCode);
    scheduler.advance(0.1);
    EXPECT_EQ(task(1).cancelCode, 1000);
}

TEST_F(DdzUplinkTest, StartWhileStreamingResumesTheOldGatewaySession) {
    std::string first = start();
    welcome("sess-1", 3, false);
    events.clear();
    // Starting again while streaming stops the old connection with video_stop and bye but keeps
    // the stored point. It emits idle for the old id, then connecting for the new, and the new
    // hello resumes sess-1.
    std::string second = start();
    EXPECT_EQ(textTypes(task(0)), (std::vector<std::string>{"hello", "video_start", "video_stop", "bye"}));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], (UplinkEvent{UplinkEvent::state{S{S::idle{}}, first}}));
    EXPECT_EQ(events[1], (UplinkEvent{UplinkEvent::state{S{S::connecting{1}}, second}}));
    EXPECT_EQ(store->load(url), (DdzResumePoint{"sess-1", 3}));
    welcome("sess-1", 4, true);
    EXPECT_EQ(helloSession(task(1)), "sess-1");
    EXPECT_EQ(lastState(), (S{S::streaming{}}));
}

// ---- video path ----

TEST_F(DdzUplinkTest, SamplesBeforeCapturingAreDroppedQuietly) {
    // Samples sent while connecting or while the gateway is idle count in framesIn and
    // droppedNotStreaming, and ask for no keyframe.
    start();
    uplink->submit(ddzSample(kKeyWithParameters));  // connecting
    run();
    welcome("sess-1", 1, false);  // idle: not capturing yet
    events.clear();
    uplink->submit(ddzSample(kKeyWithParameters));
    run();
    auto stats = uplink->statsSnapshot();
    EXPECT_EQ(stats.framesIn, 2);
    EXPECT_EQ(stats.droppedNotStreaming, 2);
    EXPECT_TRUE(keyframeReasons().empty());
    EXPECT_TRUE(task(0).binaries().empty());
}

TEST_F(DdzUplinkTest, KeyframeGateNeedsParameterSets) {
    streamingAndCapturing();
    // Waiting 0.5 s clears the spacing after the capture-start request, so the next keyframe
    // request can show.
    scheduler.advance(0.5);
    // Neither sample has parameter sets, so both are dropped while waiting, with a single keyframe
    // request.
    uplink->submit(ddzSample(0));
    uplink->submit(ddzSample(1));  // a keyframe without parameter sets
    run();
    EXPECT_EQ(keyframeReasons(), std::vector<std::string>{"等关键帧"});  // once within 0.5 s
    auto keyframe = ddzSample(kKeyWithParameters | 4);
    const Bytes* payload = keyframe.annexB.get();
    uplink->submit(keyframe);
    uplink->submit(ddzSample(0));
    run();
    auto binaries = task(0).binaries();
    ASSERT_EQ(binaries.size(), 2u);
    Bytes first = Bytes();
    for (const auto& part : binaries[0]->message.parts) first.insert(first.end(), part->begin(), part->end());
    // 136 bytes is a 36-byte header plus the 100-byte payload.
    ASSERT_EQ(first.size(), 136u);
    EXPECT_EQ(first[5], 3);  // flags masked to bits 0 and 1
    EXPECT_EQ(readBE32(first, 8), 3u);  // two samples dropped after numbering: a gap
    EXPECT_EQ(binaries[0]->message.parts.back().get(), payload);  // shared, not copied
    auto stats = uplink->statsSnapshot();
    EXPECT_EQ(stats.droppedWaitingKeyframe, 2);
    EXPECT_EQ(stats.lastSeq, 7u);
    // Both 136-byte messages are still unsent: 272 bytes in flight.
    EXPECT_EQ(stats.inflightBytes, 272);
}

TEST_F(DdzUplinkTest, InflightBudgetAndBacklogLimit) {
    streamingAndCapturing();
    // 2 MiB exactly in flight: 36 + 2097116 bytes.
    uplink->submit(ddzSample(kKeyWithParameters, 2097152 - 36));
    uplink->submit(ddzSample(0));
    run();
    EXPECT_EQ(task(0).binaries().size(), 2u);
    // With more than 2 MiB in flight, the new sample is dropped as backlog.
    uplink->submit(ddzSample(kKeyWithParameters));  // now 2097152 + 136 in flight
    run();
    auto stats = uplink->statsSnapshot();
    EXPECT_EQ(stats.droppedBacklog, 1);
    EXPECT_EQ(task(0).binaries().size(), 2u);
    // Once the uplink has stayed over budget for 10 s with no send completing, the next submit
    // retries; at 9.9 s it still streams.
    scheduler.advance(9.9);
    uplink->submit(ddzSample(kKeyWithParameters));
    run();
    EXPECT_EQ(lastState(), (S{S::streaming{}}));
    scheduler.advance(0.1);
    uplink->submit(ddzSample(kKeyWithParameters));
    run();
    EXPECT_EQ(lastState(), (S{S::retrying{0, 0.5, "上行积压超过 10 s"}}));
}

TEST_F(DdzUplinkTest, InvalidSamples) {
    struct Case {
        std::size_t bytes;
        std::int64_t width;
        std::int64_t height;
        bool sent;
    };
    // A payload of up to 8388608 bytes with sides up to 65535 is sent. One byte or pixel more, or
    // an empty payload, is dropped as invalid with a keyframe request, four drops in all.
    const std::vector<Case> cases = {
        {8388608, 720, 1280, true}, {8388609, 720, 1280, false}, {100, 65535, 65535, true},
        {100, 65536, 1280, false},  {100, 720, 65536, false},    {0, 720, 1280, false},
    };
    streamingAndCapturing();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::size_t before = task(0).binaries().size();
        // A second between cases keeps the keyframe request spacing from hiding a request.
        scheduler.advance(1);
        events.clear();
        uplink->submit(ddzSample(kKeyWithParameters, c.bytes, c.width, c.height));
        run();
        // Completing the sends brings in-flight bytes back to zero before the next case.
        task(0).completeSends();
        run();
        EXPECT_EQ(task(0).binaries().size(), before + (c.sent ? 1 : 0));
        EXPECT_EQ(keyframeReasons(), c.sent ? std::vector<std::string>{} : std::vector<std::string>{"包超限"});
    }
    EXPECT_EQ(uplink->statsSnapshot().droppedInvalid, 4);
}

TEST_F(DdzUplinkTest, PendingSamplesAreBounded) {
    streamingAndCapturing();
    // All 25 samples are queued before the scheduler runs; 24 are sent and one is dropped as
    // backlog.
    for (int i = 0; i < 25; ++i) uplink->submit(ddzSample(kKeyWithParameters));
    run();
    auto stats = uplink->statsSnapshot();
    EXPECT_EQ(stats.framesIn, 25);
    EXPECT_EQ(stats.droppedBacklog, 1);
    EXPECT_EQ(task(0).binaries().size(), 24u);
}

TEST_F(DdzUplinkTest, SendRateAndSendFailures) {
    streamingAndCapturing();
    // 600000 bytes in six messages of 100000.
    for (int i = 0; i < 6; ++i) uplink->submit(ddzSample(kKeyWithParameters, 100000 - 36));
    run();
    task(0).completeSends();
    run();
    auto stats = uplink->statsSnapshot();
    // 600000 bytes over a 5 s window: 600000 × 8 / 5 / 1000 = 960 kbps.
    EXPECT_EQ(stats.sendKbps, 960);
    EXPECT_EQ(stats.framesSent, 6);
    EXPECT_EQ(stats.keyframesSent, 6);
    EXPECT_EQ(stats.bytesSent, 600000);
    EXPECT_EQ(stats.inflightBytes, 0);
    // After 5.1 s none of those sends is inside the window, so the rate reads 0.
    scheduler.advance(5.1);
    EXPECT_EQ(uplink->statsSnapshot().sendKbps, 0);

    uplink->submit(ddzSample(kKeyWithParameters));
    run();
    // A failed send retries the connection and is not counted in framesSent.
    task(0).completeSend(task(0).sent.size() - 1, plat::WebSocketErrors::make(plat::WebSocketErrors::connectionLost));
    run();
    EXPECT_EQ(lastState(), (S{S::retrying{0, 0.5, "发送失败:tabloom.websocket#5"}}));
    EXPECT_EQ(uplink->statsSnapshot().framesSent, 6);
    uplink->noteStaleHUD();
    run();
    EXPECT_EQ(uplink->statsSnapshot().staleHUD, 1);
}

}  // namespace
}  // namespace tabloom
