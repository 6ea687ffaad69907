// A hostile gateway floods the real model over real sockets: HUD frames,
// welcomes and balance messages as fast as the client reads them. The main
// queue and the gateway events waiting for it must not pile up, memory must
// stay flat, every frame must be shown as it would be one by one, a state
// change must still follow the frames sent before it, and the settings file
// must end with the last values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/base/SerialQueue.h"
#include "platform/net/WebSocketTask.h"
#include "session/AppModel.h"
#include "session/ModelFixture.h"
#include "standin/GatewayService.h"
#include "standin/Server.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A window whose paint takes a while: slower than the flood. Keeps the last
// gateway frame and the local frames shown after it.
struct SlowOverlay final : OverlayController {
    explicit SlowOverlay(std::chrono::microseconds paintTime) : paint(paintTime) {}
    void show(const HUDFrame& frame) override {
        if (frame.source == HUDFrame::Source{HUDFrame::Source::local{}}) {
            localAfterLast.push_back(frame.text);
        } else {
            lastGatewayText = frame.text;
            localAfterLast.clear();
            ++gatewayShows;
        }
        ++shows;
        std::this_thread::sleep_for(paint);
    }
    void setLayout(PipLayout) override {}
    void refreshContent() override {}
    void start() override {}
    void stop() override {}
    bool isActive() const override { return true; }

    std::chrono::microseconds paint;
    std::string lastGatewayText;
    std::vector<std::string> localAfterLast;
    int gatewayShows = 0;
    int shows = 0;
};

// The model on real queues and sockets against an in-process gateway that
// plays `scenario`; its main queue is pumped by the test.
class FloodedModel {
public:
    explicit FloodedModel(const json& scenario, std::shared_ptr<plat::Defaults> defaults = nullptr,
                          std::chrono::microseconds paint = 100us)
        : overlay(std::make_shared<SlowOverlay>(paint)), gateway_(scenario, nullptr, nullptr) {
        gateway_.install(server_);
        const auto port = server_.start();
        auto build = test::readyBuild();
        build["TabloomDefaultServerURL"] = "ws://127.0.0.1:" + std::to_string(port);
        fixture = std::make_unique<test::ModelFixture>(build);
        if (defaults) fixture->defaults = std::move(defaults);
        fixture->defaults->set("tabloom.platform", std::string("wpk"));
        auto s = fixture->services();
        s.overlay = overlay;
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
        startResident = residentBytes();
        fixture->model->handleBroadcastChange(true);
    }
    ~FloodedModel() {
        if (fixture) fixture->model->endSession("测试结束", false);
        server_.stop();
    }

    AppModel& model() { return *fixture->model; }

    // Pumps the main queue as a main loop does, after a first `stall` in
    // which it falls behind, noting the work that piled up between two turns
    // and the highest resident memory; another thread notes the most gateway
    // events that waited, and how long a task it posts every 10 ms after the
    // stall waits for its turn.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds stall = 0ms,
                  std::chrono::seconds limit = 120s) {
        using Clock = std::chrono::steady_clock;
        std::atomic<bool> probing{true};
        std::atomic<bool> stalled{true};
        std::atomic<Clock::rep> longestWait{0};
        std::atomic<std::size_t> mostWaiting{0};
        std::thread prober([&] {
            for (int tick = 0; probing; ++tick) {
                mostWaiting = std::max(mostWaiting.load(), AppModelTestAccess::waitingGatewayEvents(model()));
                if (tick % 10 == 0 && !stalled)
                    fixture->main->async([&, posted = Clock::now()] {
                        const auto waited = (Clock::now() - posted).count();
                        if (waited > longestWait) longestWait = waited;
                    });
                std::this_thread::sleep_for(1ms);
            }
        });
        std::this_thread::sleep_for(stall);
        stalled = false;
        const auto end = Clock::now() + limit;
        bool finished = false;
        while (!finished && Clock::now() < end) {
            mostPending = std::max(mostPending, fixture->scheduler.pendingCount());
            fixture->scheduler.runUntilIdle();
            peakResident = std::max(peakResident, residentBytes());
            finished = done();
            if (!finished) fixture->scheduler.waitForDueWork(20ms);
        }
        probing = false;
        prober.join();
        fixture->scheduler.runUntilIdle();
        longestProbeWait = std::max(longestProbeWait, Clock::duration(longestWait.load()));
        mostWaitingEvents = std::max(mostWaitingEvents, mostWaiting.load());
        return finished;
    }

    std::size_t grownMB() const { return (std::max(peakResident, startResident) - startResident) >> 20; }

    std::shared_ptr<SlowOverlay> overlay;
    std::unique_ptr<test::ModelFixture> fixture;
    std::size_t startResident = 0;
    std::size_t peakResident = 0;
    std::size_t mostPending = 0;
    std::size_t mostWaitingEvents = 0;
    std::chrono::steady_clock::duration longestProbeWait{};

private:
    standin::Server server_{{}};
    standin::GatewayService gateway_;
};

// Work the main queue may hold at once: the drain of gateway events and the
// model's few timers, whatever the gateway sends.
constexpr std::size_t pendingBound = 16;
// Gateway events that may wait: the queue's limit and the few the client
// reports of its own (state changes, timers) after the read that reached it.
constexpr std::size_t waitingBound = GatewayEventQueue::readLimit + 8;
// A drain of the waiting events, with paints of 100 µs, takes some 30 ms:
// that is about how long other work may wait for the main thread.
constexpr auto probeWaitBound = 2s;
// The main thread's first stall: long enough for the client to read well
// past the queue's limit, were it not held.
constexpr auto stall = 1000ms;

TEST(GatewayFlood, HUDFloodShowsEveryFrameThenTheStateThatFollowedIt) {
    constexpr int frames = 20'000;
    // The first connection floods, then closes; the client reconnects to a quiet one.
    const json scenario = {
        {"connections",
         json::array({{{"steps",
                        json::array({{{"after_ms", 0},
                                      {"flood",
                                       {{"send", {{"type", "hud"}, {"gen", 0}, {"text", "帧 {n}"}, {"state", "advice"}}},
                                        {"count", frames},
                                        {"then_close", 1001}}}}})}}})}};
    FloodedModel flooded(scenario);
    const std::string last = "帧 " + std::to_string(frames);
    ASSERT_TRUE(flooded.runUntil([&] {
        return flooded.overlay->lastGatewayText == last && !flooded.overlay->localAfterLast.empty();
    }, stall)) << "last frame shown: " << flooded.overlay->lastGatewayText;

    // The close came after the last frame: its state is shown after it.
    EXPECT_EQ(flooded.overlay->localAfterLast.front(), "云识别断开·重连中");
    // The window logs each new frame: none may be left out.
    EXPECT_EQ(flooded.overlay->gatewayShows, frames);
    EXPECT_LE(flooded.mostPending, pendingBound);
    EXPECT_GE(flooded.mostWaitingEvents, GatewayEventQueue::readLimit) << "the stall let the queue fill";
    EXPECT_LE(flooded.mostWaitingEvents, waitingBound);
    EXPECT_LT(flooded.longestProbeWait, probeWaitBound);
    // Memory stays flat: the frames wait in the kernel. Margin for a loaded machine.
    EXPECT_LT(flooded.grownMB(), 40u);
    EXPECT_EQ((*flooded.model().hud).text, "云识别断开·重连中");
}

TEST(GatewayFlood, WelcomeFloodWaitsInTheKernelAndTheFrameAfterItIsShown) {
    constexpr int welcomes = 20'000;
    const json welcome = standin::GatewayService::defaultWelcome();
    const json after = {{"type", "hud"}, {"gen", 1}, {"text", "洪水之后"}, {"state", "advice"}};
    const json scenario = {
        {"steps",
         json::array({{{"after_ms", 0},
                       {"flood", {{"send", welcome}, {"count", welcomes}, {"numbered", json::array()}, {"then_send", after}}}}})}};
    FloodedModel flooded(scenario);
    ASSERT_TRUE(flooded.runUntil([&] { return flooded.overlay->lastGatewayText == "洪水之后"; }, stall))
        << "shown: " << flooded.overlay->shows;

    // Each welcome shows its local frame, as one by one.
    EXPECT_GE(flooded.overlay->shows, welcomes);
    EXPECT_LE(flooded.mostPending, pendingBound);
    EXPECT_GE(flooded.mostWaitingEvents, GatewayEventQueue::readLimit) << "the stall let the queue fill";
    EXPECT_LE(flooded.mostWaitingEvents, waitingBound);
    EXPECT_LT(flooded.longestProbeWait, probeWaitBound);
    EXPECT_LT(flooded.grownMB(), 40u);
    EXPECT_TRUE(std::holds_alternative<UplinkState::streaming>(flooded.model().uplinkState->value))
        << "the held reads cost the connection";
}

TEST(GatewayFlood, BalanceFloodKeepsTheMainQueueFreeAndStoresTheLastValues) {
    constexpr int pairs = 20'000;
    test::TempDir dir(true);
    const auto file = dir.path() / "standard.json";
    auto flood = [&](const char* type, const char* field) {
        return json{{"after_ms", 0},
                    {"flood",
                     {{"send", {{"type", type}, {field, 0}}}, {"count", pairs}, {"numbered", json::array({field})}}}};
    };
    const json scenario = {{"steps", json::array({flood("gas", "gas"), flood("hand_cost", "cost")})}};
    {
        FloodedModel flooded(scenario, std::make_shared<plat::Defaults>(file, plat::SerialQueue::make("writer")), 0us);
        ASSERT_TRUE(flooded.runUntil([&] { return *flooded.model().gas == pairs && *flooded.model().handCost == pairs; }))
            << "gas " << *flooded.model().gas << " hand cost " << *flooded.model().handCost;
        EXPECT_LE(flooded.mostPending, pendingBound);
    }
    // The model and its settings are gone, as at the end of the process.
    plat::Defaults stored(file);
    EXPECT_EQ(stored.integer("tabloom.account.shared.gas"), pairs);
    EXPECT_EQ(stored.integer("tabloom.account.wpk.handCost"), pairs);
}

}  // namespace
}  // namespace tabloom
