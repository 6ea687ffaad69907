// A gateway that floods the floating window, against the real model, the
// real gateway client and the real window on a virtual X server, with the
// program's Qt main loop:
// - probe_p50/p99/max_ms: from a HUD message handed to the gateway's socket
//   to the end of the window's paint of a frame at least that new, while a
//   background flood of 1,000 HUD messages a second runs;
// - flood_rate: HUD messages a second of a 500,000-message flood sent as fast
//   as the client reads them; rss_start_mb, rss_peak_mb, rss_after_mb:
//   resident memory before, during and right after it;
// - sigterm_to_exit_ms: from SIGTERM, right after the flood, to the end of
//   the shutdown the program's main() runs after its event loop.
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "overlay/PipGuide.h"
#include "overlay/RemoteHUD.h"
#include "platform/Clock.h"
#include "platform/WebSocketTask.h"
#include "session/ModelFixture.h"
#include "shell/QtMainQueue.h"
#include "shell/QtPipPlatform.h"
#include "shell/QtTextMeasurer.h"
#include "shell/QuitOnSignal.h"
#include "standin/GatewayService.h"
#include "standin/Server.h"
#include "support/XvfbServer.h"

#include "WelcomingGateway.h"
#include "WindowedSession.h"

namespace {

using namespace tabloom;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int probes = 300;
constexpr int backgroundPerSecond = 1000;
constexpr std::uint64_t floodCount = 500'000;

double residentMB() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

std::string hudMessage(std::int64_t gen, const std::string& text) {
    return json{{"type", "hud"}, {"gen", gen}, {"text", text}, {"state", "advice"}}.dump();
}

// Welcomes the hello, then sends what the benchmark asks for on the server's
// thread; every message takes the next generation.
class FloodGateway final : public benchkit::WelcomingGateway {
public:
    bool connected() const { return peer_.load() != nullptr; }

    // One message a millisecond until stopped.
    void startBackground() {
        onServer([this](standin::WsPeer& peer) { background(peer); });
    }
    void stopBackground() { backgroundOn_ = false; }
    // The probe's generation and when it was handed to the socket.
    void probe(std::atomic<std::int64_t>& gen, std::atomic<Clock::rep>& sentAt) {
        onServer([this, &gen, &sentAt](standin::WsPeer& peer) {
            gen = ++gen_;
            sentAt = Clock::now().time_since_epoch().count();
            peer.sendText(hudMessage(gen_, "加注 " + std::to_string(gen_)));
        });
    }
    // `count` messages as fast as the client reads them.
    void flood(std::uint64_t count) {
        onServer([this, count](standin::WsPeer& peer) { floodMore(peer, count); });
    }
    bool floodDone() const { return floodDone_.load(); }
    std::int64_t lastGen() const { return lastGen_.load(); }

private:
    void onServer(std::function<void(standin::WsPeer&)> work) {
        if (auto* peer = peer_.load()) peer->after(0, [this, work] {
                if (auto* p = peer_.load()) work(*p);
            });
    }
    void background(standin::WsPeer& peer) {
        if (!backgroundOn_) return;
        ++gen_;
        peer.sendText(hudMessage(gen_, "背景 " + std::to_string(gen_)));
        peer.after(1.0 / backgroundPerSecond, [this] {
            if (auto* p = peer_.load()) background(*p);
        });
    }
    void floodMore(standin::WsPeer& peer, std::uint64_t left) {
        while (left > 0 && peer.queuedWrites() < 64) {
            ++gen_;
            peer.sendText(hudMessage(gen_, "洪水 " + std::to_string(gen_)));
            --left;
        }
        lastGen_ = gen_;
        if (left == 0) {
            floodDone_ = true;
            return;
        }
        peer.after(0.001, [this, left] {
            if (auto* p = peer_.load()) floodMore(*p, left);
        });
    }

    std::int64_t gen_ = 0;  // server thread only
    std::atomic<bool> backgroundOn_{true};
    std::atomic<bool> floodDone_{false};
    std::atomic<std::int64_t> lastGen_{0};
};

// The window's controller, noting the newest gateway generation shown and
// how many paints the window had done before it.
class NotingOverlay final : public benchkit::ForwardingOverlay {
public:
    using ForwardingOverlay::ForwardingOverlay;

    void show(const HUDFrame& frame) override {
        if (const auto* server = std::get_if<HUDFrame::Source::server>(&frame.source.value)) {
            newestGen = server->gen;
            paintsBefore = window_->paintCount();
        }
        ForwardingOverlay::show(frame);
    }

    // Whether a frame of generation `gen` or newer has been painted.
    bool painted(std::int64_t gen) const { return newestGen >= gen && window_->paintCount() > paintsBefore; }

    std::int64_t newestGen = 0;
    int paintsBefore = 0;
};

void BM_HUDFloodOnTheWindow(benchmark::State& bench) {
    benchkit::XvfbApp x("bench_hud_flood");
    if (!x.app) {
        bench.SkipWithError("no Xvfb");
        return;
    }
    QGuiApplication& app = *x.app;
    const auto mainQueue = std::make_shared<QtMainQueue>(&app);
    new QuitOnSignal(&app);

    auto gateway = std::make_shared<FloodGateway>();
    standin::Server server({});
    const auto port = benchkit::serveGateway(server, gateway);

    benchkit::WindowedSession session(port, mainQueue);
    auto& fixture = session.fixture;
    auto overlay = std::make_shared<NotingOverlay>(session.hud, session.platformWindow->window());
    session.startModel(overlay);
    overlay->start();
    fixture.model->handleBroadcastChange(true);

    QEventLoop loop;
    auto runUntil = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > end) return false;
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    };
    if (!runUntil([&] { return gateway->connected() && fixture.model->welcome->has_value(); }, std::chrono::seconds(30))) {
        bench.SkipWithError("no session with the gateway");
        return;
    }

    // Probes under a background flood.
    gateway->startBackground();
    std::vector<double> ms;
    for (auto _ : bench) {
        for (int i = 0; i < probes; ++i) {
            std::atomic<std::int64_t> gen{0};
            std::atomic<Clock::rep> sentAt{0};
            gateway->probe(gen, sentAt);
            if (!runUntil([&] { return gen.load() > 0 && overlay->painted(gen.load()); }, std::chrono::seconds(10))) {
                bench.SkipWithError("a probe did not reach the window");
                return;
            }
            const auto painted = Clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(painted - Clock::time_point(Clock::duration(sentAt.load())))
                             .count());
            // The next probe in some 20 ms, the window painting the background meanwhile.
            const auto next = painted + std::chrono::milliseconds(20);
            runUntil([&] { return Clock::now() >= next; }, std::chrono::seconds(1));
        }
    }
    gateway->stopBackground();
    std::sort(ms.begin(), ms.end());
    bench.counters["probe_p50_ms"] = ms[ms.size() / 2];
    bench.counters["probe_p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    bench.counters["probe_max_ms"] = ms.back();

    // The flood, as fast as the client reads it.
    const double startMB = residentMB();
    double peakMB = startMB;
    const auto floodStart = Clock::now();
    gateway->flood(floodCount);
    if (!runUntil(
            [&] {
                peakMB = std::max(peakMB, residentMB());
                return gateway->floodDone();
            },
            std::chrono::seconds(300))) {
        bench.SkipWithError("the flood did not end");
        return;
    }
    const double floodSeconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
    const double afterMB = residentMB();

    // SIGTERM at once; the main loop ends, then main()'s shutdown runs.
    const auto signalled = Clock::now();
    ::kill(::getpid(), SIGTERM);
    QGuiApplication::exec();
    fixture.model->endSession("退出", false);
    overlay->stop();
    fixture.model.reset();
    fixture.defaults->flush();
    const double exitMs = std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
    server.stop();

    bench.counters["flood_rate"] = static_cast<double>(floodCount) / floodSeconds;
    bench.counters["rss_start_mb"] = startMB;
    bench.counters["rss_peak_mb"] = peakMB;
    bench.counters["rss_after_mb"] = afterMB;
    bench.counters["sigterm_to_exit_ms"] = exitMs;
    bench.counters["last_shown_gen"] = static_cast<double>(overlay->newestGen);
    bench.counters["last_sent_gen"] = static_cast<double>(gateway->lastGen());
}

BENCHMARK(BM_HUDFloodOnTheWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
