// From a HUD message written to the gateway socket to the frame handed to
// the overlay controller: the gateway client's read, the hop to the main
// queue, the session check and the frame composition, on loopback.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/net/WebSocketTask.h"
#include "session/AppModel.h"
#include "session/ModelFixture.h"
#include "standin/GatewayService.h"
#include "standin/Server.h"

#include "WelcomingGateway.h"

namespace {

using namespace tabloom;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Records when, and with what text, the program last handed the overlay a frame that did not come
// from the local source; the loop below reads both fields after pumping the main queue. The other
// overrides do nothing, and isActive always reports false.
struct TimedOverlay final : OverlayController {
    void show(const HUDFrame& frame) override {
        // Frames from the local source are skipped, so they never move the timestamp or text the
        // loop waits on.
        if (frame.source != HUDFrame::Source{HUDFrame::Source::local{}}) {
            last = Clock::now();
            lastText = frame.text;
        }
    }
    void setLayout(PipLayout) override {}
    void refreshContent() override {}
    void start() override {}
    void stop() override {}
    bool isActive() const override { return false; }
    Clock::time_point last;
    std::string lastText;
};

void BM_HUDToOverlay(benchmark::State& state) {
    auto gateway = std::make_shared<benchkit::WelcomingGateway>();
    standin::Server server({});
    const auto port = benchkit::serveGateway(server, gateway);

    auto build = test::readyBuild();
    // Points the build's server URL at the loopback gateway, so the model's session goes to the
    // port serveGateway returned.
    build["TabloomDefaultServerURL"] = "ws://127.0.0.1:" + std::to_string(port);
    test::ModelFixture fixture(build);
    auto overlay = std::make_shared<TimedOverlay>();
    auto s = fixture.services();
    s.overlay = overlay;
    s.queues = &plat::QueueFactory::system();
    s.sockets = std::make_shared<plat::WebSocketSession>();
    s.makeReceiver = [&fixture] {
        FrameReceiver::Dependencies deps;
        deps.mainQueue = [&fixture] { return fixture.main; };
        deps.port = []() -> std::optional<std::uint16_t> { return 0; };
        return FrameReceiver::make(std::move(deps));
    };
    s.launchArguments = [] { return std::vector<std::string>{"bench"}; };
    s.environment = [](const std::string&) { return std::optional<std::string>(); };
    auto model = AppModel::make(s);
    model->bootstrap();
    model->handleBroadcastChange(true);

    // Sleeps until work is posted, as the program's main loop does: a loop
    // that spins here measures its own ticks and holds up the posting thread.
    auto pumpUntil = [&](const std::function<bool()>& done) {
        // Gives up after 30 seconds and returns false; each caller then skips with an error
        // instead of hanging.
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < end) {
            fixture.scheduler.runUntilIdle();
            if (done()) return true;
            fixture.scheduler.waitForDueWork(std::chrono::milliseconds(50));
        }
        return false;
    };
    // Both conditions are needed: the model must hold the welcome, and the gateway must hold a
    // peer, because every HUD is sent through gateway->peer_.
    if (!pumpUntil([&] { return model->welcome->has_value() && gateway->peer_.load(); })) {
        state.SkipWithError("no session with the gateway");
        return;
    }

    std::vector<double> latencies;
    std::int64_t gen = 0;
    for (auto _ : state) {
        ++gen;
        // gen grows every iteration, so each text is new and the wait on lastText cannot be
        // satisfied by an earlier iteration's frame.
        const std::string text = "加注 " + std::to_string(gen);
        const std::string hud = json{{"type", "hud"}, {"gen", gen}, {"text", text}, {"state", "play"}}.dump();
        std::atomic<std::int64_t> sentAt{0};
        // The send runs on the peer's own thread through after(0), and sentAt is stamped there
        // just before sendText, so the measured span starts at the socket write. sentAt is atomic
        // because it is written on that thread and read here; the pump below returns only after
        // the text arrives, so the captured reference outlives the lambda.
        gateway->peer_.load()->after(0, [gateway, hud, &sentAt] {
            sentAt = Clock::now().time_since_epoch().count();
            if (auto* peer = gateway->peer_.load()) peer->sendText(hud);
        });
        if (!pumpUntil([&] { return overlay->lastText == text; })) {
            state.SkipWithError("HUD did not reach the overlay");
            break;
        }
        // Rebuilds the send time from its stored tick count; both stamps come from steady_clock,
        // so the difference is valid. For example, a frame stamped 180 µs after sentAt gives
        // 0.00018 seconds, which is reported as 180 µs.
        const auto sent = Clock::time_point(Clock::duration(sentAt.load()));
        const double seconds = std::chrono::duration<double>(overlay->last - sent).count();
        latencies.push_back(seconds);
        state.SetIterationTime(seconds);
        // This pause lies outside the measured time, because with manual time only
        // SetIterationTime counts.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    model->endSession("bench", false);
    server.stop();
    // The vector stays empty when the first iteration was skipped, and indexing it would then be
    // invalid.
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    // With 1000 samples, median takes index 500 and p99 takes index 990, the 991st smallest.
    state.counters["median_us"] = latencies[latencies.size() / 2] * 1e6;
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100] * 1e6;
    state.counters["max_us"] = latencies.back() * 1e6;
}

BENCHMARK(BM_HUDToOverlay)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
