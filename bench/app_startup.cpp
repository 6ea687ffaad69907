// The application's cold start: from starting the process to its first
// frame on screen (Qt's offscreen platform, a ready build on its sign-in
// screen), and its resident memory once it idles on that screen.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

const std::string program = std::string(TABLOOM_APP_DIR) + "/tabloom/tabloom";

// Settings, logs and the runtime folder of the started programs.
void useHome(const test::TempDir& home) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
}

void BM_ColdStartToFirstFrame(benchmark::State& state) {
    test::TempDir home;
    useHome(home);
    const std::string shot = (home.path() / "frame.png").string();
    double firstFrameMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        test::ChildProcess app(program, {"--screenshot", shot});
        const auto line = app.waitForLine([](const std::string& text) { return text.rfind("first frame", 0) == 0; });
        const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
        if (!line) {
            state.SkipWithError("no first frame");
            break;
        }
        firstFrameMs = std::max(firstFrameMs, elapsed.count());
        state.SetIterationTime(elapsed.count() / 1000.0);
        app.stop();
    }
    state.counters["worst_first_frame_ms"] = firstFrameMs;
}
BENCHMARK(BM_ColdStartToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Resident memory of the window left alone on the sign-in screen.
void BM_IdleResidentMemory(benchmark::State& state) {
    using namespace std::chrono_literals;
    test::TempDir home;
    useHome(home);
    double rssMB = 0;
    for (auto _ : state) {
        test::ChildProcess app(program, {});
        std::this_thread::sleep_for(3s);
        rssMB = std::max(rssMB, residentMB(app.pid()));
        app.stop();
    }
    state.counters["idle_rss_mb"] = rssMB;
}
BENCHMARK(BM_IdleResidentMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
