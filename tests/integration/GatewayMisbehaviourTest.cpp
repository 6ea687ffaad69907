// Both gateway clients over real sockets against a server that misbehaves:
// a close frame without dropping TCP, an oversized message, an aborted
// connection. What matters is the state the user is shown.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "integration/MisbehavingServer.h"
#include "link/DdzUplink.h"
#include "link/StreamUplink.h"
#include "platform/Defaults.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using Misbehaviour = test::MisbehavingServer::Misbehaviour;
using S = UplinkState;

// The first failed or retrying state a client reports.
class FirstSetback {
public:
    void note(const UplinkEvent& event) {
        const auto* state = std::get_if<UplinkEvent::state>(&event.value);
        if (!state) return;
        const auto& value = state->value.value;
        if (!std::holds_alternative<S::failed>(value) && !std::holds_alternative<S::retrying>(value)) return;
        std::lock_guard lock(mutex_);
        if (!setback_) setback_ = state->value;
        changed_.notify_all();
    }
    std::optional<UplinkState> wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return setback_.has_value(); });
        return setback_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<UplinkState> setback_;
};

struct MisbehaviourCase {
    const char* name;
    Misbehaviour misbehaviour;
    UplinkState expected;
};

std::string label(const std::optional<UplinkState>& state) { return state ? state->label() : "nothing"; }

TEST(GatewayMisbehaviour, StreamClientActsOnWhatTheGatewayDid) {
    const std::size_t oversized = 4 * 1024 * 1024 + 1;
    const MisbehaviourCase cases[] = {
        {"close 1008, TCP kept open", {Misbehaviour::closeKeepingTcp, 1008, "policy"}, S{S::failed{"服务器关闭 code=1008 policy"}}},
        {"close without a status code, TCP kept open", {Misbehaviour::closeKeepingTcp, std::nullopt, ""},
         S{S::retrying{1, 0.5, "服务器关闭 code=1005 "}}},
        {"oversized message", {Misbehaviour::oversizedMessage, std::nullopt, "", oversized},
         S{S::retrying{1, 0.5, "接收失败:tabloom.websocket#9"}}},
        {"aborted connection", {Misbehaviour::abortConnection}, S{S::retrying{1, 0.5, "接收失败:tabloom.websocket#5"}}},
    };
    for (const auto& c : cases) {
        test::MisbehavingServer server(c.misbehaviour);
        FirstSetback setback;
        auto uplink = std::make_shared<StreamUplink>(plat::QueueFactory::system(), std::make_shared<plat::WebSocketSession>());
        uplink->onEvent = [&setback](const UplinkEvent& event) { setback.note(event); };
        HelloContext context;
        context.streamURL = boost::urls::url(server.url("/ws/stream"));
        context.platform = "wpk";
        context.wsToken = "test-token";
        context.machineID = "machine-1";
        context.device = DeviceDescriptor{"x86_64", "Linux", "desk", "1.0", "1"};
        uplink->startSession(context);

        auto state = setback.wait();
        EXPECT_EQ(state, c.expected) << c.name << ": " << label(state);
        if (c.misbehaviour.kind == Misbehaviour::closeKeepingTcp) {
            EXPECT_TRUE(server.waitForClientToDropTcp()) << c.name << ": the client ends the connection itself";
        }
        uplink->endSession("测试结束", false);
        uplink->statsSnapshot();  // the end has run
    }
}

TEST(GatewayMisbehaviour, DdzClientActsOnWhatTheGatewayDid) {
    const MisbehaviourCase cases[] = {
        {"close 4403, TCP kept open", {Misbehaviour::closeKeepingTcp, 4403, "forbidden"},
         S{S::failed{"平台账号、设备或斗地主权益未授权，请重新登录核对"}}},
        {"close without a status code, TCP kept open", {Misbehaviour::closeKeepingTcp, std::nullopt, ""},
         S{S::retrying{1, 0.5, "服务器关闭 code=1005"}}},
        {"oversized message", {Misbehaviour::oversizedMessage, std::nullopt, "", DdzUplink::maxDownlinkBytes + 1},
         S{S::retrying{1, 0.5, "接收失败:tabloom.websocket#9"}}},
        {"aborted connection", {Misbehaviour::abortConnection}, S{S::retrying{1, 0.5, "接收失败:tabloom.websocket#5"}}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::MisbehavingServer server(c.misbehaviour, std::string(DdzUplink::subprotocol));
        FirstSetback setback;
        auto store = std::make_shared<DdzResumeStore>(std::make_shared<plat::Defaults>(dir.path() / "standard.json"));
        auto uplink = DdzUplink::make(store, plat::QueueFactory::system(), std::make_shared<plat::WebSocketSession>(), {});
        uplink->setOnEvent([&setback](const UplinkEvent& event) { setback.note(event); });
        uplink->start(server.url("/ws/stream"), "test-token", "machine-1");

        auto state = setback.wait();
        EXPECT_EQ(state, c.expected) << c.name << ": " << label(state);
        if (c.misbehaviour.kind == Misbehaviour::closeKeepingTcp) {
            EXPECT_TRUE(server.waitForClientToDropTcp()) << c.name << ": the client ends the connection itself";
        }
        uplink->stop("测试结束");
        uplink->queue()->sync([] {});
    }
}

}  // namespace
}  // namespace tabloom
