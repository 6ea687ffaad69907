// The whole broadcast path without a window: the capture process's test
// pattern reaches the model's receiver, the model opens a gateway session on
// the stand-in, and the gateway's HUD and advice come back to the overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include "link/StreamUplink.h"
#include "overlay/OverlayViewState.h"
#include "platform/net/WebSocketTask.h"
#include "session/AppModel.h"
#include "session/ModelFixture.h"
#include "support/BroadcastBundle.h"
#include "support/CountingMeasurer.h"
#include "support/FixedAdvanceMeasurer.h"
#include "support/ForeignUser.h"
#include "support/SpawnedProgram.h"
#include "support/StandinProcess.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The stand-in's arguments for `service` playing `scenario`, at `fixedPort` or any free one.
std::vector<std::string> standinArguments(const std::string& service, const json& scenario, std::uint16_t fixedPort = 0) {
    return {"--service", service, "--port", std::to_string(fixedPort), "--scenario-json", scenario.dump()};
}

plat::Bundle::Dictionary buildFor(std::uint16_t gatewayPort) {
    auto build = test::readyBuild();
    build["TabloomDefaultServerURL"] = "ws://127.0.0.1:" + std::to_string(gatewayPort);
    return build;
}

// The system's queues, each kept so that the end of a test can wait for
// the work still on them.
class KeptQueues final : public plat::QueueFactory {
public:
    plat::QueuePtr makeQueue(const std::string& label) override {
        auto queue = plat::QueueFactory::system().makeQueue(label);
        std::lock_guard lock(mutex_);
        queues_.push_back(queue);
        return queue;
    }
    const plat::Clock& clock() const override { return plat::QueueFactory::system().clock(); }

    // Returns once the work queued so far on every queue has run.
    void drain() {
        std::vector<plat::QueuePtr> queues;
        {
            std::lock_guard lock(mutex_);
            queues = queues_;
        }
        for (const auto& queue : queues) queue->sync([] {});
    }

private:
    std::mutex mutex_;
    std::vector<plat::QueuePtr> queues_;
};

// The model on real queues and sockets; its main queue is pumped by the test.
class LiveModel {
public:
    LiveModel(std::uint16_t gatewayPort, const std::string& platform) : fixture(buildFor(gatewayPort)) {
        fixture.defaults->set("tabloom.platform", platform);
        auto s = fixture.services();
        s.queues = &queues;
        s.sockets = std::make_shared<plat::WebSocketSession>();
        s.pathMonitors = [] { return plat::PathMonitor::make(); };
        s.makeReceiver = [this] {
            FrameReceiver::Dependencies deps;
            deps.mainQueue = [this] { return fixture.main; };
            deps.port = []() -> std::optional<std::uint16_t> { return 0; };
            return FrameReceiver::make(std::move(deps));
        };
        s.launchArguments = [] { return std::vector<std::string>{"tabloom"}; };
        s.environment = [](const std::string&) { return std::optional<std::string>(); };
        fixture.model = AppModel::make(s);
        fixture.model->bootstrap();
    }
    ~LiveModel() {
        fixture.model->endSession("测试结束", false);
        // The uplink's thread ends the session after this returns and logs it to the fixture's day
        // log, which goes with the fixture: the model and its work end first.
        fixture.model.reset();
        // Work on one side may queue more on the other.
        for (int round = 0; round < 2; ++round) {
            queues.drain();
            fixture.scheduler.runUntilIdle();
        }
    }

    AppModel& model() { return *fixture.model; }
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const auto batch = std::chrono::steady_clock::now();
            fixture.scheduler.runUntilIdle();
            longestBatch = std::max(longestBatch, std::chrono::steady_clock::now() - batch);
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    bool shownGatewayFrame(const std::string& prefix) const {
        for (const auto& frame : fixture.overlay->shown)
            if (frame.source != HUDFrame::Source{HUDFrame::Source::local{}} && frame.text.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    // Before the fixture, which the model's work uses.
    KeptQueues queues;
    test::ModelFixture fixture;
    // The longest the main queue was busy at one go: the time the UI would be held.
    std::chrono::steady_clock::duration longestBatch{};
};

// Whether the capture process's status record says it turns the picture for Dou Di Zhu.
std::optional<bool> capturedLandscape() {
    auto suite = plat::Defaults::suite("group.com.quorvel.tabloom");
    auto record = suite ? suite->dictionary("ext.status") : std::nullopt;
    if (!record || !record->count("ddz_landscape")) return std::nullopt;
    return record->at("ddz_landscape").get<bool>();
}

test::SpawnedProgram startBroadcast(const std::filesystem::path& dir, std::uint16_t port) {
    return test::SpawnedProgram(TABLOOM_BROADCAST_PATH, {"--source", "pattern", "--size", "360x640"},
                                {{"TABLOOM_BUNDLE_DIR", test::writeBroadcastBundle(dir / "bundle", port).string()}}, dir);
}

TEST(SessionEndToEnd, GeneralPlatformHUDAndAdviceThenBroadcastOffAndAResumedStandin) {
    const json scenario = {
        {"steps",
         {{{"after_ms", 300}, {"send", {{"type", "hud"}, {"gen", 1}, {"text", "加注 3BB"}, {"state", "play"}}}},
          {{"after_ms", 400}, {"send", {{"type", "advice"}, {"text", "建议加注"}, {"transport", "ws"}}}}}}};
    auto gateway = std::make_unique<test::StandinProcess>(standinArguments("gateway", scenario));
    const std::uint16_t gatewayPort = gateway->port;
    LiveModel live(gatewayPort, "wpk");
    AppModel& m = live.model();
    ASSERT_EQ(*m.receiverError, "");

    test::TempDir dir(true);
    auto broadcast = startBroadcast(dir.path(), m.receiver->listeningPort());
    ASSERT_TRUE(live.runUntil([&] { return *m.broadcasting && m.sessionID->has_value(); })) << broadcast.errors();
    const std::string id = **m.sessionID;
    ASSERT_TRUE(live.runUntil([&] { return live.shownGatewayFrame("加注 3BB") && *m.advice == "建议加注"; }))
        << m.uplinkState->label();
    // The encoder was switched on by the welcome: samples flow.
    ASSERT_TRUE(live.runUntil([&] { return m.receiver->countersSnapshot().samples > 0; }));

    // The stand-in goes away and comes back on the same port: the session resumes.
    gateway->stop();
    ASSERT_TRUE(live.runUntil([&] { return !std::holds_alternative<UplinkState::streaming>(m.uplinkState->value) &&
                                           !std::holds_alternative<UplinkState::connecting>(m.uplinkState->value); }));
    gateway = std::make_unique<test::StandinProcess>(standinArguments("gateway", scenario, gatewayPort));
    const auto before = live.fixture.overlay->shown.size();
    ASSERT_TRUE(live.runUntil([&] {
        for (auto i = before; i < live.fixture.overlay->shown.size(); ++i)
            if (live.fixture.overlay->shown[i].text == "加注 3BB") return true;
        return false;
    }));
    EXPECT_EQ(*m.sessionID, id);

    // Killing the capture process is the broadcast going off.
    ASSERT_TRUE(broadcast.signal(SIGKILL));
    ASSERT_TRUE(live.runUntil([&] { return !*m.broadcasting; }));
    EXPECT_FALSE(*m.sessionID);
    EXPECT_EQ(*m.uplinkState, UplinkState{});
    EXPECT_EQ(live.fixture.overlay->shown.back().text, "等待开始录屏");
}

TEST(SessionEndToEnd, DouDiZhuStartsOnReadyAndShowsItsHUD) {
    test::StandinProcess gateway(standinArguments("ddz", json{{"hud_every_ms", 100}, {"token", "token-1"}}));
    LiveModel live(gateway.port, "jj");
    AppModel& m = live.model();
    test::TempDir dir(true);
    auto broadcast = startBroadcast(dir.path(), m.receiver->listeningPort());
    ASSERT_TRUE(live.runUntil([&] { return m.sessionID->has_value(); })) << broadcast.errors();
    ASSERT_TRUE(live.runUntil([&] { return live.shownGatewayFrame("第 "); })) << m.uplinkState->label();
    ASSERT_TRUE(live.runUntil([&] { return m.receiver->countersSnapshot().samples > 0; }));
    EXPECT_TRUE(live.runUntil([&] { return capturedLandscape() == true; }));
    EXPECT_EQ(live.fixture.overlay->layouts.back(), PipLayout::ddz);
}

// The Dou Di Zhu wire bounds a HUD's text but not its `main`: a valid update
// with a 10,000-character `main` held the UI for 91 s once it reached the
// window. Bounds: the frame reaches the overlay cut, the main queue is never
// busy for 2 s at a go, and the window lays the frame out within a budget
// of measured text.
TEST(SessionEndToEnd, DouDiZhuLongMainIsCutBeforeTheWindow) {
    std::string main;
    for (int i = 0; i < 10000; ++i) main += "牌";
    const json scenario = {{"hud_every_ms", 100},
                           {"token", "token-1"},
                           {"hud_patch", {{"main", main}, {"mode", "出牌"}, {"state", "advice"}}}};
    test::StandinProcess gateway(standinArguments("ddz", scenario));
    LiveModel live(gateway.port, "jj");
    AppModel& m = live.model();
    test::TempDir dir(true);
    auto broadcast = startBroadcast(dir.path(), m.receiver->listeningPort());
    ASSERT_TRUE(live.runUntil([&] { return m.sessionID->has_value(); })) << broadcast.errors();
    ASSERT_TRUE(live.runUntil([&] { return live.shownGatewayFrame("第 "); })) << m.uplinkState->label();
    const HUDFrame shown = live.fixture.overlay->shown.back();
    std::string cut;
    for (int i = 0; i < 255; ++i) cut += "牌";
    EXPECT_EQ(shown.main, cut + "…");
    EXPECT_EQ(shown.mode, "出牌");
    EXPECT_LT(live.longestBatch, 2s);

    test::FixedAdvanceMeasurer fixed;
    test::CountingMeasurer counting(fixed);
    OverlayViewState window(live.fixture.defaults, "mx", counting);
    window.setLayoutMode(PipLayout::ddz);
    window.loadView();
    window.layoutPass({128, 96});
    counting.reset();
    window.current = shown;
    window.apply(shown);
    window.layoutContent();
    EXPECT_EQ(window.ddzMain, cut + "…");
    EXPECT_LE(counting.measuredBytes(), test::CountingMeasurer::frameBudgetBytes);
    EXPECT_LE(counting.longestCharacters(), test::CountingMeasurer::longestTextCharacters);
}

// Another local user's connection is no broadcast: it must not start a
// session billed to this user's token.
TEST(SessionEndToEnd, AnotherUsersConnectionStartsNoSession) {
    std::string why;
    if (!test::ForeignUser::available(why)) GTEST_SKIP() << why;
    test::StandinProcess gateway(standinArguments("gateway", json::object()));
    LiveModel live(gateway.port, "wpk");
    AppModel& m = live.model();
    EXPECT_EQ(test::ForeignUser::connectAndAwaitClose(m.receiver->listeningPort()), 0);
    live.fixture.scheduler.runUntilIdle();
    EXPECT_FALSE(*m.broadcasting);
    EXPECT_FALSE(*m.sessionID);
    EXPECT_EQ(m.receiver->countersSnapshot().connections, 0);
}

}  // namespace
}  // namespace tabloom
