// The capture process end to end: tabloom_broadcast with a 1170x2532 test
// pattern at 30 frames per second, encoding every frame with a long edge of
// 1920. Latency runs from a sample's arrival at the sample handler (its
// presentation time, taken on the shared monotonic clock) to the moment its
// packet's last byte is read from the loopback socket. Also reports the
// process's peak resident memory. A second run grabs a 1920x1080 X screen
// (Xvfb): its still picture encodes trivially, so it is there for the
// memory of the screen-grab path, not for latency. A third run times the
// pattern twice in a row, idle and then while one busy process per CPU keeps
// every core loaded, so that the two p99 figures come from the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/LoopbackProtocol.h"
#include "support/BroadcastBundle.h"
#include "support/LoopbackListener.h"
#include "support/XvfbServer.h"

namespace {

using namespace tabloom;

double uptimeMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

bool readAll(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

struct BroadcastRun {
    std::vector<double> latencies;  // sorted, milliseconds
    double peakRssMB = 0;

    double at(double q) const {
        return latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))];
    }
};

// Starts tabloom_broadcast with `sourceArgs`, asks for 30 frames per second
// and times `frames` packets; nullopt when fewer arrive.
std::optional<BroadcastRun> runBroadcast(std::size_t frames, const std::vector<std::string>& sourceArgs) {
    char pattern[] = "/tmp/tabloom-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);

    const auto [listener, port] = test::listenOnLoopback();
    const auto bundle = test::writeBroadcastBundle(dir / "bundle", port);

    const pid_t pid = test::spawnBroadcast(dir, bundle, sourceArgs);

    BroadcastRun run;
    pollfd waiting{listener, POLLIN, 0};
    const int connection = ::poll(&waiting, 1, 30000) == 1 ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    if (connection >= 0) {
        EncoderControl control;
        control.enabled = true;
        control.stop = false;
        control.fps = 30;
        control.bitrateKbps = 4000;
        control.keyframeInterval = 60;
        const Bytes header = control.header().encoded();
        [[maybe_unused]] auto written = ::write(connection, header.data(), header.size());
        Bytes head(PacketHeader::size);
        Bytes payload;
        while (run.latencies.size() < frames && readAll(connection, head.data(), head.size())) {
            const auto packet = PacketHeader::decode(head);
            if (!packet) {
                break;
            }
            payload.resize(packet->payloadLength);
            if (!readAll(connection, payload.data(), payload.size())) {
                break;
            }
            run.latencies.push_back(uptimeMs() - static_cast<double>(packet->timestampMs));
        }
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (connection >= 0) {
        ::close(connection);
    }
    ::close(listener);
    std::filesystem::remove_all(dir);

    if (run.latencies.size() < frames) {
        return std::nullopt;
    }
    std::sort(run.latencies.begin(), run.latencies.end());
    run.peakRssMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

void runBroadcast(benchmark::State& state, const std::vector<std::string>& sourceArgs) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        const auto run = runBroadcast(frames, sourceArgs);
        if (!run) {
            state.SkipWithError("tabloom_broadcast did not deliver every frame");
            return;
        }
        state.counters["p50_ms"] = run->at(0.50);
        state.counters["p99_ms"] = run->at(0.99);
        state.counters["max_ms"] = run->latencies.back();
        state.counters["peak_rss_MB"] = run->peakRssMB;
        state.counters["frames"] = static_cast<double>(run->latencies.size());
    }
}

// One busy process per CPU, each spinning until it is killed; they end with
// the benchmark even when it dies.
class BusyProcesses {
public:
    explicit BusyProcesses(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile std::uint64_t spins = 0;
                for (;;) spins = spins + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyProcesses() {
        for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::vector<pid_t> pids_;
};

void BM_BroadcastLatency(benchmark::State& state) {
    runBroadcast(state, {"--source", "pattern", "--size", "1170x2532", "--fps", "30"});
}

void BM_BroadcastX11Screen(benchmark::State& state) {
    test::XvfbServer server("1920x1080x24");
    if (server.display().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    runBroadcast(state, {"--source", "x11", "--display", server.display()});
}

// The same capture on an idle machine and while every CPU is kept busy by
// other processes, one after the other in one run.
void BM_BroadcastLatencyIdleAndLoaded(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> source = {"--source", "pattern", "--size", "1170x2532", "--fps", "30"};
    for (auto _ : state) {
        const auto idle = runBroadcast(frames, source);
        std::optional<BroadcastRun> loaded;
        {
            const BusyProcesses load(std::max(1U, std::thread::hardware_concurrency()));
            loaded = runBroadcast(frames, source);
        }
        if (!idle || !loaded) {
            state.SkipWithError("tabloom_broadcast did not deliver every frame");
            return;
        }
        state.counters["idle_p50_ms"] = idle->at(0.50);
        state.counters["idle_p99_ms"] = idle->at(0.99);
        state.counters["loaded_p50_ms"] = loaded->at(0.50);
        state.counters["loaded_p99_ms"] = loaded->at(0.99);
        state.counters["loaded_max_ms"] = loaded->latencies.back();
        state.counters["busy_processes"] = std::max(1U, std::thread::hardware_concurrency());
    }
}

// 600 frames: twenty seconds of capture.
BENCHMARK(BM_BroadcastLatency)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_BroadcastX11Screen)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_BroadcastLatencyIdleAndLoaded)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
