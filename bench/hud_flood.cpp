// A gateway that floods the floating window, against the real model, the
// real gateway client and the real window on a virtual X server, with the
// program's Qt main loop:
// - probe_p50/p99/max_ms: from a HUD message handed to the gateway's socket
//   to the end of the window's paint of a frame at least that new, while a
//   background flood of 1,000 HUD messages a second runs;
// - flood_rate: HUD messages a second of a 100,000-message flood sent as fast
//   as the client reads them; rss_start_mb, rss_peak_mb, rss_after_mb:
//   resident memory before, during and right after it;
// - sigterm_to_exit_ms: from SIGTERM, right after the flood, to the end of
//   the shutdown the program's main() runs after its event loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>


#include "FloodKit.h"

namespace {

using namespace tabloom;
using namespace tabloom::benchkit;

constexpr int probes = 300;
constexpr int backgroundPerSecond = 1000;
constexpr std::uint64_t floodCount = 100'000;

void BM_HUDFloodOnTheWindow(benchmark::State& bench) {
    XvfbApp x("bench_hud_flood");
    if (!x.app) {
        bench.SkipWithError("no Xvfb");
        return;
    }
    FloodSession flood(*x.app);
    auto& gateway = flood.gateway;
    auto& session = flood.session;
    auto& overlay = flood.overlay;
    if (!flood.welcomed()) {
        bench.SkipWithError("no session with the gateway");
        return;
    }

    // Probes under a background flood.
    gateway->startBackground(backgroundPerSecond);
    std::vector<double> ms;
    for (auto _ : bench) {
        for (int i = 0; i < probes; ++i) {
            Probe probe;
            gateway->probe(probe);
            if (!runLoopUntil([&] { return overlay->painted(probe.gen.load()); }, std::chrono::seconds(10))) {
                bench.SkipWithError("a probe did not reach the window");
                return;
            }
            const auto painted = FloodClock::now();
            ms.push_back(probe.msSinceSent(painted));
            // The next probe in some 20 ms, the window painting the background meanwhile.
            const auto next = painted + std::chrono::milliseconds(20);
            runLoopUntil([&] { return FloodClock::now() >= next; }, std::chrono::seconds(1));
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
    const auto floodStart = FloodClock::now();
    gateway->flood(floodCount, [](std::uint64_t, std::int64_t gen) { return hudMessage(gen, "洪水 " + std::to_string(gen)); });
    if (!runLoopUntil(
            [&] {
                peakMB = std::max(peakMB, residentMB());
                return gateway->floodDone();
            },
            std::chrono::seconds(300))) {
        bench.SkipWithError("the flood did not end");
        return;
    }
    const double floodSeconds = std::chrono::duration<double>(FloodClock::now() - floodStart).count();
    const double afterMB = residentMB();

    bench.counters["sigterm_to_exit_ms"] = terminateAndShutDown(session, *overlay);
    flood.server.stop();

    bench.counters["flood_rate"] = static_cast<double>(floodCount) / floodSeconds;
    bench.counters["rss_start_mb"] = startMB;
    bench.counters["rss_peak_mb"] = peakMB;
    bench.counters["rss_after_mb"] = afterMB;
    bench.counters["last_shown_gen"] = static_cast<double>(overlay->newestGen);
    bench.counters["last_sent_gen"] = static_cast<double>(gateway->lastGen());
}

BENCHMARK(BM_HUDFloodOnTheWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
