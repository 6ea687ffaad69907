// The demo end to end on one machine: tabloom_broadcast captures its test
// pattern and streams it over loopback to the session model, which forwards
// it to the stand-in gateway; the gateway plays the demo's advice, one
// message every 150 ms, and the model hands each to the floating window on
// a virtual X server.
// Latency of one piece of advice: from the stand-in gateway handing the
// message to its WebSocket write to the end of the floating window's paint
// of the frame that carries it, while the video keeps flowing the other way.
// The counters give p50, p99 and max in milliseconds, and how many video
// messages reached the gateway meanwhile.
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "overlay/PipGuide.h"
#include "overlay/RemoteHUD.h"
#include "platform/base/Clock.h"
#include "session/ModelFixture.h"
#include "shell/QtMainQueue.h"
#include "shell/QtPipPlatform.h"
#include "shell/QtTextMeasurer.h"
#include "standin/GatewayService.h"
#include "standin/Server.h"
#include "support/BroadcastBundle.h"
#include "support/XvfbServer.h"

#include "WindowedSession.h"

namespace {

using namespace tabloom;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

const std::vector<std::string> demoAdvice{"跟注", "加注 3BB", "弃牌"};
constexpr int adviceEveryMs = 150;

// The demo's advice as the gateway's HUD messages, each generation its own.
json demoScenario(int count) {
    json steps = json::array();
    for (int gen = 1; gen <= count; ++gen)
        steps.push_back({{"after_ms", 1000 + gen * adviceEveryMs},
                         {"send",
                          {{"type", "hud"},
                           {"gen", gen},
                           {"text", demoAdvice[static_cast<std::size_t>(gen) % demoAdvice.size()]},
                           {"state", "advice"}}}});
    return {{"steps", steps}};
}

// What the stand-in gateway reports, from its own thread.
class GatewayLog {
public:
    void note(const std::string& line) {
        std::lock_guard lock(mutex_);
        if (line.rfind("send ", 0) == 0) {
            const auto message = json::parse(line.substr(5), nullptr, false);
            if (message.is_object() && message.contains("gen")) sentAt_[message["gen"].get<std::int64_t>()] = Clock::now();
        } else if (line.rfind("video ", 0) == 0) {
            ++videoMessages_;
        }
    }
    std::optional<Clock::time_point> sentAt(std::int64_t gen) {
        std::lock_guard lock(mutex_);
        const auto found = sentAt_.find(gen);
        return found == sentAt_.end() ? std::nullopt : std::optional(found->second);
    }
    int videoMessages() {
        std::lock_guard lock(mutex_);
        return videoMessages_;
    }

private:
    std::mutex mutex_;
    std::map<std::int64_t, Clock::time_point> sentAt_;
    int videoMessages_ = 0;
};

// The window's controller, noting which gateway generation each show asked
// for and how many paints the window had done by then.
class NotingOverlay final : public benchkit::ForwardingOverlay {
public:
    using ForwardingOverlay::ForwardingOverlay;

    void show(const HUDFrame& frame) override {
        if (const auto* server = std::get_if<HUDFrame::Source::server>(&frame.source.value))
            pending.push_back({server->gen, window_->paintCount()});
        ForwardingOverlay::show(frame);
    }

    struct Shown {
        std::int64_t gen;
        int paintsBefore;
    };
    std::vector<Shown> pending;
};

void BM_DemoAdviceToWindow(benchmark::State& bench) {
    const int count = static_cast<int>(bench.max_iterations);
    benchkit::XvfbApp x("bench_demo_end_to_end");
    if (!x.app) {
        bench.SkipWithError("no Xvfb");
        return;
    }
    QGuiApplication& app = *x.app;
    const auto mainQueue = std::make_shared<QtMainQueue>(&app);

    GatewayLog log;
    standin::Server server({});
    standin::GatewayService gateway(demoScenario(count), nullptr, [&log](const std::string& line) { log.note(line); });
    gateway.install(server);
    const auto gatewayPort = server.start();

    benchkit::WindowedSession session(gatewayPort, mainQueue);
    auto& fixture = session.fixture;
    const auto& platformWindow = session.platformWindow;
    auto overlay = std::make_shared<NotingOverlay>(session.hud, platformWindow->window());
    session.startModel(overlay, [](AppModelServices& services) {
        services.pathMonitors = [] { return plat::PathMonitor::make(); };
    });
    overlay->start();

    test::TempDir dir(true);
    const pid_t capture = test::spawnBroadcast(
        dir.path(), test::writeBroadcastBundle(dir.path() / "bundle", fixture.model->receiver->listeningPort()),
        {"--source", "pattern", "--size", "1170x2532", "--fps", "30"});

    QEventLoop loop;
    std::vector<double> ms;
    std::size_t next = 0;
    const auto giveUp = Clock::now() + std::chrono::milliseconds(30'000 + count * adviceEveryMs);
    for (auto _ : bench) {
        std::optional<double> latency;
        while (!latency && Clock::now() < giveUp) {
            loop.processEvents(QEventLoop::WaitForMoreEvents);
            auto& pending = overlay->pending;
            if (next >= pending.size() || platformWindow->window()->paintCount() <= pending[next].paintsBefore) continue;
            const auto painted = Clock::now();
            if (const auto sent = log.sentAt(pending[next].gen))
                latency = std::chrono::duration<double, std::milli>(painted - *sent).count();
            ++next;
        }
        if (!latency) {
            bench.SkipWithError("the advice did not reach the window");
            break;
        }
        ms.push_back(*latency);
        bench.SetIterationTime(*latency / 1e3);
    }

    ::kill(capture, SIGTERM);
    ::waitpid(capture, nullptr, 0);
    fixture.model->endSession("演示结束", false);
    overlay->stop();
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    bench.counters["p50_ms"] = ms[ms.size() / 2];
    bench.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    bench.counters["max_ms"] = ms.back();
    bench.counters["video_messages"] = log.videoMessages();
}

// 400 pieces of advice: a minute of the demo.
BENCHMARK(BM_DemoAdviceToWindow)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
