// Reads of a settings suite: the common case (file unchanged since the last
// read) must stay a stat, and a read after another process replaced the file
// a reload of a status-record-sized suite.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files/Defaults.h"

namespace {

using tabloom::plat::Defaults;

// A temporary directory removed when the program ends.
struct BenchDir {
    BenchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tabloom-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~BenchDir() {
        std::error_code error;
        if (!path.empty()) std::filesystem::remove_all(path, error);
    }
    std::filesystem::path path;
};

std::filesystem::path suiteFile() {
    static const BenchDir dir;
    return dir.path / "suite.json";
}

// A suite shaped like the capture extension's status record plus a few settings.
void fill(Defaults& defaults) {
    Defaults::Dictionary status;
    for (const char* key : {"frames", "emitted", "keyframes", "paced", "congested", "send_failed"}) status[key] = 12345;
    status["at_ms"] = std::int64_t{1'767'225'600'000};
    status["buffer"] = "ok";
    status["event"] = "started";
    status["connected"] = true;
    status["encoding"] = true;
    for (int i = 0; i < 20; ++i) status["extra" + std::to_string(i)] = 1.5 * i;
    defaults.set("ext.status", status);
    for (int i = 0; i < 20; ++i) defaults.set("tabloom.setting." + std::to_string(i), "value");
}

void BM_ReadUnchanged(benchmark::State& state) {
    Defaults writer(suiteFile());
    fill(writer);
    Defaults reader(suiteFile());
    (void)reader.dictionary("ext.status");
    for (auto _ : state) benchmark::DoNotOptimize(reader.dictionary("ext.status"));
}
BENCHMARK(BM_ReadUnchanged);

void BM_ReadAfterOutsideWrite(benchmark::State& state) {
    Defaults writer(suiteFile());
    fill(writer);
    Defaults reader(suiteFile());
    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        writer.set("counter", ++n);
        state.ResumeTiming();
        benchmark::DoNotOptimize(reader.dictionary("ext.status"));
    }
}
BENCHMARK(BM_ReadAfterOutsideWrite);

void BM_Write(benchmark::State& state) {
    Defaults writer(suiteFile());
    fill(writer);
    std::int64_t n = 0;
    for (auto _ : state) writer.set("counter", ++n);
}
BENCHMARK(BM_Write);

}  // namespace

BENCHMARK_MAIN();
