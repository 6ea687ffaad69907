// A gateway that sends 100,000 welcomes as fast as the client reads them,
// then a HUD message, against the real model, the real gateway client and
// the real window on a virtual X server, with the program's Qt main loop:
// - flood_ms: from the first welcome to the last one handed to the socket;
// - hud_after_ms: from the HUD message handed to the socket to the end of
//   the window's paint of it (the welcomes before it wait in the kernel
//   while the main thread is behind, and are all handled first);
// - rss_start_mb, rss_peak_mb, rss_growth_mb: resident memory before and
//   at most until that paint;
// - sigterm_to_exit_ms: from SIGTERM, right after the paint, to the end of
//   the shutdown the program's main() runs after its event loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>


#include "FloodKit.h"

namespace {

using namespace tabloom;
using namespace tabloom::benchkit;

constexpr std::uint64_t welcomes = 100'000;

void BM_WelcomeFloodThenAFrame(benchmark::State& bench) {
    XvfbApp x("bench_welcome_flood");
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
    // Settled: the first frames painted, the start-up memory taken.
    runLoopUntil([] { return false; }, std::chrono::seconds(1));

    const std::string welcome = nlohmann::json{{"type", "welcome"}}.dump();
    const double startMB = residentMB();
    double peakMB = startMB;
    Probe after;
    FloodClock::time_point floodStart;
    FloodClock::time_point floodEnd;
    for (auto _ : bench) {
        floodStart = FloodClock::now();
        gateway->flood(welcomes, [&](std::uint64_t, std::int64_t) { return welcome; }, &after);
        if (!runLoopUntil(
                [&] {
                    peakMB = std::max(peakMB, residentMB());
                    if (floodEnd == FloodClock::time_point() && gateway->floodDone()) floodEnd = FloodClock::now();
                    return overlay->painted(after.gen.load());
                },
                std::chrono::seconds(300))) {
            bench.SkipWithError("the frame after the flood was not painted");
            return;
        }
    }
    const double hudAfterMs = after.msSinceSent(FloodClock::now());

    bench.counters["sigterm_to_exit_ms"] = terminateAndShutDown(session, *overlay);
    flood.server.stop();

    bench.counters["flood_ms"] = std::chrono::duration<double, std::milli>(floodEnd - floodStart).count();
    bench.counters["hud_after_ms"] = hudAfterMs;
    bench.counters["rss_start_mb"] = startMB;
    bench.counters["rss_peak_mb"] = peakMB;
    bench.counters["rss_growth_mb"] = peakMB - startMB;
}

BENCHMARK(BM_WelcomeFloodThenAFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
