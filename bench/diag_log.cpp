// Cost of one diagnostic log call on the calling thread: the stamp, the line
// and the hand-over to the log queue. The file and system-log work happens on
// "tabloom.diagfile" and is drained outside the timed loop.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/DiagFile.h"
#include "core/DiagLog.h"

namespace {

using namespace tabloom;

std::filesystem::path makeDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tabloom-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

std::filesystem::path directory;
std::unique_ptr<DiagFile> file;

void openFile(const benchmark::State&) {
    directory = makeDirectory();
    file = std::make_unique<DiagFile>(directory);
}

void drainAndRemove(const benchmark::State&) {
    file.reset();  // waits for the queue
    std::filesystem::remove_all(directory);
}

void BM_DiagLogCall(benchmark::State& state) {
    DiagLog log("com.ferrowick.ios", "uplink", *file);
    std::vector<double> calls;
    calls.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        log.log("sent video frame 18342 (45678 bytes), oldest queued 12 ms");
        calls.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(calls.begin(), calls.end());
    state.counters["p50_ns"] = calls[calls.size() / 2];
    state.counters["p99_ns"] = calls[calls.size() * 99 / 100];
}
BENCHMARK(BM_DiagLogCall)
    ->Setup(openFile)
    ->Teardown(drainAndRemove)
    ->Iterations(50000)
    ->Repetitions(5)
    ->Threads(1)
    ->Threads(4);

// A flood of one line: each call also pays the file queue's work, so the
// cost of a line that is only counted shows against one that is written.
// Per line, through DiagLog (system-log copy included) until the queue is idle.
void BM_DiagLogFlood(benchmark::State& state) {
    const bool repeated = state.range(0) == 1;
    DiagLog log("com.ferrowick.ios", "uplink", *file);
    constexpr int lines = 20000;
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < lines; ++i)
            log.log(repeated ? std::string("忽略下行二进制帧 10 字节") : "忽略下行二进制帧 " + std::to_string(++n) + " 字节");
        file->flush();
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetLabel(repeated ? "repeated (counted)" : "distinct (written)");
}
BENCHMARK(BM_DiagLogFlood)->Setup(openFile)->Teardown(drainAndRemove)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
