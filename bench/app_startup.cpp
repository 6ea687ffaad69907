// The application's cold start: from starting the process to its first
// frame on screen (Qt's offscreen platform, a ready build on its sign-in
// screen), and its resident memory right after that frame, while it idles.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using namespace tabloom;

double residentMB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

void BM_ColdStartToFirstFrame(benchmark::State& state) {
    test::TempDir home;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    const std::string program = std::string(TABLOOM_APP_DIR) + "/tabloom/tabloom";
    const std::string shot = (home.path() / "frame.png").string();
    double firstFrameMs = 0;
    double rssMB = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        test::ChildProcess app(program, {"--screenshot", shot});
        const auto line = app.waitForLine([](const std::string& text) { return text.rfind("first frame", 0) == 0; });
        const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
        if (!line) {
            state.SkipWithError("no first frame");
            break;
        }
        rssMB = std::max(rssMB, residentMB(app.pid()));
        firstFrameMs = std::max(firstFrameMs, elapsed.count());
        state.SetIterationTime(elapsed.count() / 1000.0);
        app.stop();
    }
    state.counters["worst_first_frame_ms"] = firstFrameMs;
    state.counters["idle_rss_mb"] = rssMB;
}
BENCHMARK(BM_ColdStartToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
