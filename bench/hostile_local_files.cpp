// Local files filled with 30 MiB of "[": the settings suite, the app group's
// suite and the keychain's fallback file. The application must reach its
// first frame as fast as with clean files and grow by no more than a few MiB;
// the capture process, which writes the app group's suite, likewise.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/TempDir.h"

namespace {

using namespace tabloom;
namespace fs = std::filesystem;

const std::string app = std::string(TABLOOM_APP_DIR) + "/tabloom/tabloom";
const std::string capture = std::string(TABLOOM_APP_DIR) + "/tabloom_broadcast/tabloom_broadcast";

// The peak resident size of a running process, in MiB.
double peakMB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Settings, logs and the runtime folder of the started programs; no
// session bus, so the keychain is the fallback file.
void useHome(const fs::path& home) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// 0: clean files; 1: settings; 2: app group; 3: keychain fallback.
fs::path hostileFile(const fs::path& home, int place) {
    switch (place) {
        case 1: return home / "config" / "tabloom" / "defaults" / "com.quorvel.tabloom.json";
        case 2: return home / "config" / "tabloom" / "defaults" / "group.com.quorvel.tabloom.json";
        case 3: return home / "data" / "tabloom" / "keychain" / "items.json";
        default: return {};
    }
}

void plant(const fs::path& home, int place) {
    const fs::path file = hostileFile(home, place);
    if (file.empty()) return;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(30 * 1024 * 1024, '[');
}

// The planted file is still in its place: nothing read it (a file written
// there afterwards is a small one).
bool stillHostile(const fs::path& home, int place) {
    const fs::path file = hostileFile(home, place);
    return fs::exists(file) && fs::file_size(file) > 4 * 1024 * 1024;
}

const char* placeName(int place) {
    static const char* names[] = {"clean", "settings", "app_group", "keychain_fallback"};
    return names[place];
}

void BM_FirstFrameWithAHostileFile(benchmark::State& state) {
    const int place = static_cast<int>(state.range(0));
    state.SetLabel(placeName(place));
    double worstMs = 0;
    double peak = 0;
    for (auto _ : state) {
        test::TempDir home;
        useHome(home.path());
        plant(home.path(), place);
        const std::string shot = (home.path() / "frame.png").string();
        const auto start = std::chrono::steady_clock::now();
        test::ChildProcess child(app, {"--screenshot", shot});
        const auto line = child.waitForLine([](const std::string& text) { return text.rfind("first frame", 0) == 0; });
        const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
        if (!line) {
            state.SkipWithError("no first frame");
            break;
        }
        peak = std::max(peak, peakMB(child.pid()));
        worstMs = std::max(worstMs, elapsed.count());
        // The app group's suite is read once a broadcast runs, not at start.
        if (place != 0 && place != 2 && stillHostile(home.path(), place)) {
            state.SkipWithError("the application never read the file");
            break;
        }
        state.SetIterationTime(elapsed.count() / 1000.0);
        child.stop();
    }
    state.counters["worst_first_frame_ms"] = worstMs;
    state.counters["peak_rss_mb"] = peak;
}
BENCHMARK(BM_FirstFrameWithAHostileFile)->DenseRange(0, 3)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The capture process with a test pattern: it stores its status record in
// the app group's suite from its first seconds on.
void BM_CaptureProcessWithAHostileAppGroupFile(benchmark::State& state) {
    using namespace std::chrono_literals;
    const int place = static_cast<int>(state.range(0));
    state.SetLabel(placeName(place));
    double peak = 0;
    for (auto _ : state) {
        test::TempDir home;
        useHome(home.path());
        plant(home.path(), place);
        test::ChildProcess child(capture, {"--source", "pattern", "--size", "320x568", "--fps", "10", "--port",
                                           std::to_string(test::freeLoopbackPort())});
        std::this_thread::sleep_for(3s);
        peak = std::max(peak, peakMB(child.pid()));
        child.stop();
        if (place == 2 && stillHostile(home.path(), place)) {
            state.SkipWithError("the capture process never read the app group's suite");
            break;
        }
    }
    state.counters["peak_rss_mb"] = peak;
}
BENCHMARK(BM_CaptureProcessWithAHostileAppGroupFile)->Arg(0)->Arg(2)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
