// Both gateway clients over real sockets against a server that misbehaves:
// a close frame without dropping TCP, an oversized message, an aborted
// connection, frames no server may send while it never answers our close.
// What matters is the state the user is shown, and when.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "core/DiagFile.h"
#include "integration/MisbehavingServer.h"
#include "link/DdzUplink.h"
#include "link/StreamUplink.h"
#include "platform/files/Defaults.h"
#include "session/AppModel.h"
#include "session/ModelFixture.h"
#include "support/RawWebSocketFrame.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using Misbehaviour = test::MisbehavingServer::Misbehaviour;
using S = UplinkState;

// The first failed or retrying state a client reports, and when.
class FirstSetback {
public:
    using Clock = test::MisbehavingServer::Clock;

    void note(const UplinkEvent& event) {
        const auto* state = std::get_if<UplinkEvent::state>(&event.value);
        if (!state) return;
        const auto& value = state->value.value;
        if (!std::holds_alternative<S::failed>(value) && !std::holds_alternative<S::retrying>(value)) return;
        std::lock_guard lock(mutex_);
        if (!setback_) {
            setback_ = state->value;
            at_ = Clock::now();
        }
        changed_.notify_all();
    }
    std::optional<UplinkState> wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return setback_.has_value(); });
        return setback_;
    }
    Clock::time_point at() const { return at_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<UplinkState> setback_;
    Clock::time_point at_;
};

struct MisbehaviourCase {
    std::string name;
    Misbehaviour misbehaviour;
    UplinkState expected;
};

std::string label(const std::optional<UplinkState>& state) { return state ? state->label() : "nothing"; }

// The close grace of the socket layer and a margin for a loaded machine.
constexpr auto closeGraceWithMargin = std::chrono::seconds(2 + 3);
// Well inside the grace: the state follows the fault, not the grace's end.
constexpr auto atOnce = std::chrono::milliseconds(1500);

Misbehaviour raw(std::string bytes) { return {Misbehaviour::rawKeepingTcp, {}, {}, 0, std::move(bytes)}; }

std::string closePayload(int code, const std::string& reason) {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason;
}

// Faults the client answers with its own close frame; the gateway then keeps
// TCP open and never answers. Both clients read them the same way.
std::vector<MisbehaviourCase> protocolFaults(std::size_t maximumMessage) {
    using Frame = test::RawWebSocketFrame;
    const std::string halfAndMore(maximumMessage / 2 + 1, 'x');
    const S broken{S::retrying{1, 0.5, "接收失败:tabloom.websocket#10"}};
    return {
        {"text that is not UTF-8", raw(Frame{0x1, "{\"type\":\"hud\xff\"}"}.bytes()), broken},
        {"a message over the maximum in fragments",
         raw(Frame{0x1, halfAndMore, false}.bytes() + Frame{0x0, halfAndMore}.bytes()),
         S{S::retrying{1, 0.5, "接收失败:tabloom.websocket#9"}}},
        {"RSV1 without an extension", raw(Frame{0x1, "{}", true, true}.bytes()), broken},
        {"a reserved opcode", raw(Frame{0xB, ""}.bytes()), broken},
    };
}

Misbehaviour closeWithBrokenReason(int code) { return raw(test::RawWebSocketFrame{0x8, closePayload(code, "\xff\xfe")}.bytes()); }

// What the user is shown follows what the gateway did, at once; a
// connection the gateway keeps is dropped by the client within the grace;
// a retry really connects again.
void expectShown(test::MisbehavingServer& server, FirstSetback& setback, const MisbehaviourCase& c) {
    auto state = setback.wait();
    EXPECT_EQ(state, c.expected) << c.name << ": " << label(state);
    auto misbehaved = server.waitForMisbehaviour();
    ASSERT_TRUE(state && misbehaved) << c.name;
    EXPECT_LT(setback.at() - *misbehaved, atOnce) << c.name;
    const auto kind = c.misbehaviour.kind;
    if (kind == Misbehaviour::closeKeepingTcp || kind == Misbehaviour::rawKeepingTcp) {
        auto dropped = server.waitForClientToDropTcp();
        ASSERT_TRUE(dropped) << c.name << ": the client ends the connection itself";
        EXPECT_LT(*dropped, closeGraceWithMargin) << c.name;
    }
    if (std::holds_alternative<S::retrying>(c.expected.value)) {
        EXPECT_TRUE(server.waitForConnections(2)) << c.name << ": the retry connects again";
    }
}

TEST(GatewayMisbehaviour, StreamClientActsOnWhatTheGatewayDid) {
    const std::size_t oversized = 4 * 1024 * 1024 + 1;
    std::vector<MisbehaviourCase> cases = {
        {"close 1008, TCP kept open", {Misbehaviour::closeKeepingTcp, 1008, "policy"}, S{S::failed{"服务器关闭 code=1008 policy"}}},
        {"close without a status code, TCP kept open", {Misbehaviour::closeKeepingTcp, std::nullopt, ""},
         S{S::retrying{1, 0.5, "服务器关闭 code=1005 "}}},
        {"oversized message", {Misbehaviour::oversizedMessage, std::nullopt, "", oversized},
         S{S::retrying{1, 0.5, "接收失败:tabloom.websocket#9"}}},
        {"aborted connection", {Misbehaviour::abortConnection}, S{S::retrying{1, 0.5, "接收失败:tabloom.websocket#5"}}},
        // A reason that is not UTF-8 is shown as none; the code still counts.
        {"close 1008 with a reason that is not UTF-8", closeWithBrokenReason(1008), S{S::failed{"服务器关闭 code=1008 "}}},
        {"close 1000 with a reason that is not UTF-8", closeWithBrokenReason(1000),
         S{S::retrying{1, 0.5, "服务器关闭 code=1000 "}}},
    };
    for (auto& fault : protocolFaults(oversized - 1)) cases.push_back(std::move(fault));
    for (const auto& c : cases) {
        test::MisbehavingServer server(c.misbehaviour);
        FirstSetback setback;
        test::TempDir logs;
        DiagFile diag(logs.path());
        auto uplink =
            std::make_shared<StreamUplink>(plat::QueueFactory::system(), std::make_shared<plat::WebSocketSession>(), &diag);
        uplink->onEvent = [&setback](const UplinkEvent& event) { setback.note(event); };
        HelloContext context;
        context.streamURL = boost::urls::url(server.url("/ws/stream"));
        context.platform = "wpk";
        context.wsToken = "test-token";
        context.machineID = "machine-1";
        context.device = DeviceDescriptor{"x86_64", "Linux", "desk", "1.0", "1"};
        uplink->startSession(context);

        expectShown(server, setback, c);
        uplink->endSession("测试结束", false);
        uplink->statsSnapshot();  // the end has run
    }
}

TEST(GatewayMisbehaviour, DdzClientActsOnWhatTheGatewayDid) {
    std::vector<MisbehaviourCase> cases = {
        {"close 4403, TCP kept open", {Misbehaviour::closeKeepingTcp, 4403, "forbidden"},
         S{S::failed{"平台账号、设备或斗地主权益未授权，请重新登录核对"}}},
        {"close without a status code, TCP kept open", {Misbehaviour::closeKeepingTcp, std::nullopt, ""},
         S{S::retrying{1, 0.5, "服务器关闭 code=1005"}}},
        {"oversized message", {Misbehaviour::oversizedMessage, std::nullopt, "", DdzUplink::maxDownlinkBytes + 1},
         S{S::retrying{1, 0.5, "接收失败:tabloom.websocket#9"}}},
        {"aborted connection", {Misbehaviour::abortConnection}, S{S::retrying{1, 0.5, "接收失败:tabloom.websocket#5"}}},
        // A reason that is not UTF-8 reads as none: the fatal message of an empty 4400.
        {"close 4400 with a reason that is not UTF-8", closeWithBrokenReason(4400),
         S{S::failed{"服务暂不支持 iOS 斗地主，请等待服务端更新"}}},
        {"close 1000 with a reason that is not UTF-8", closeWithBrokenReason(1000),
         S{S::retrying{1, 0.5, "服务器关闭 code=1000"}}},
    };
    for (auto& fault : protocolFaults(DdzUplink::maxDownlinkBytes)) cases.push_back(std::move(fault));
    for (const auto& c : cases) {
        test::TempDir dir;
        test::MisbehavingServer server(c.misbehaviour, std::string(DdzUplink::subprotocol));
        FirstSetback setback;
        auto store = std::make_shared<DdzResumeStore>(std::make_shared<plat::Defaults>(dir.path() / "standard.json"));
        DiagFile diag(dir.path() / "logs");
        auto uplink =
            DdzUplink::make(store, plat::QueueFactory::system(), std::make_shared<plat::WebSocketSession>(), {}, &diag);
        uplink->setOnEvent([&setback](const UplinkEvent& event) { setback.note(event); });
        uplink->start(server.url("/ws/stream"), "test-token", "machine-1");

        expectShown(server, setback, c);
        uplink->stop("测试结束");
        uplink->queue()->sync([] {});
    }
}

// The real model over the real stream client, its main queue pumped by the
// test: the advice on screen gives way to the link's loss as soon as the
// gateway's fault is read.
class ModelOnGateway {
public:
    explicit ModelOnGateway(const std::string& serverURL) {
        auto build = test::readyBuild();
        build["TabloomDefaultServerURL"] = serverURL;
        fixture = std::make_unique<test::ModelFixture>(build);
        fixture->defaults->set("tabloom.platform", std::string("wpk"));
        auto s = fixture->services();
        s.queues = &plat::QueueFactory::system();
        s.sockets = std::make_shared<plat::WebSocketSession>();
        s.makeReceiver = [this] {
            FrameReceiver::Dependencies deps;
            deps.mainQueue = [this] { return fixture->main; };
            deps.port = []() -> std::optional<std::uint16_t> { return 0; };
            return FrameReceiver::make(std::move(deps));
        };
        s.launchArguments = [] { return std::vector<std::string>{"tabloom"}; };
        s.environment = [](const std::string&) { return std::optional<std::string>(); };
        fixture->model = AppModel::make(s);
        fixture->model->bootstrap();
        fixture->model->handleBroadcastChange(true);
    }
    ~ModelOnGateway() { fixture->model->endSession("测试结束", false); }

    AppModel& model() { return *fixture->model; }

    // When `done` first held, pumping the main queue as a main loop does.
    std::optional<FirstSetback::Clock::time_point> pumpUntil(const std::function<bool()>& done) {
        const auto end = FirstSetback::Clock::now() + std::chrono::seconds(30);
        while (FirstSetback::Clock::now() < end) {
            fixture->scheduler.runUntilIdle();
            if (done()) return FirstSetback::Clock::now();
            fixture->scheduler.waitForDueWork(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    std::unique_ptr<test::ModelFixture> fixture;
};

TEST(GatewayMisbehaviour, TheModelShowsTheLinkDownAtOnceAfterAFault) {
    using Frame = test::RawWebSocketFrame;
    const std::string advice = "建议 加注";
    const std::string streaming = Frame{0x1, R"({"type":"welcome"})"}.bytes() +
                                  Frame{0x1, R"({"type":"hud","gen":0,"state":"advice","text":")" + advice + R"("})"}.bytes();
    for (const auto& c : protocolFaults(4 * 1024 * 1024)) {
        test::MisbehavingServer server(raw(streaming + c.misbehaviour.bytes));
        ModelOnGateway gateway(server.url(""));
        auto& model = gateway.model();
        auto down = gateway.pumpUntil([&] { return std::holds_alternative<S::retrying>((*model.uplinkState).value); });
        ASSERT_TRUE(down) << c.name << ": " << (*model.uplinkState).label();
        EXPECT_LT(*down - server.waitForMisbehaviour().value(), atOnce) << c.name;
        // After a welcome the lost connection counts as attempt 0.
        auto expected = std::get<S::retrying>(c.expected.value);
        expected.attempt = 0;
        EXPECT_EQ(*model.uplinkState, S{expected}) << c.name << ": " << (*model.uplinkState).label();
        // The overlay went from the advice to the loss.
        std::vector<std::string> shown;
        for (const auto& frame : gateway.fixture->overlay->shown) shown.push_back(frame.text);
        auto adviceShown = std::find(shown.begin(), shown.end(), advice);
        ASSERT_NE(adviceShown, shown.end()) << c.name;
        EXPECT_EQ(shown.back(), "云识别断开·重连中") << c.name;
        EXPECT_EQ((*model.hud).text, "云识别断开·重连中") << c.name;
    }
}

}  // namespace
}  // namespace tabloom
