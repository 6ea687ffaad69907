// The capture process end to end: tabloom_broadcast with a 1170x2532 test
// pattern at 30 frames per second, encoding every frame with a long edge of
// 1920. Latency runs from a sample's arrival at the sample handler (its
// presentation time, taken on the shared monotonic clock) to the moment its
// packet's last byte is read from the loopback socket. Also reports the
// process's peak resident memory. A second run grabs a 1920x1080 X screen
// (Xvfb): its still picture encodes trivially, so it is there for the
// memory of the screen-grab path, not for latency.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

void runBroadcast(benchmark::State& state, const std::vector<std::string>& sourceArgs) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        char pattern[] = "/tmp/tabloom-bench-XXXXXX";
        const std::filesystem::path dir = ::mkdtemp(pattern);

        const auto [listener, port] = test::listenOnLoopback();
        const auto bundle = test::writeBroadcastBundle(dir / "bundle", port);

        const pid_t pid = test::spawnBroadcast(dir, bundle, sourceArgs);

        std::vector<double> latencies;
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
            while (latencies.size() < frames && readAll(connection, head.data(), head.size())) {
                const auto packet = PacketHeader::decode(head);
                if (!packet) {
                    break;
                }
                payload.resize(packet->payloadLength);
                if (!readAll(connection, payload.data(), payload.size())) {
                    break;
                }
                latencies.push_back(uptimeMs() - static_cast<double>(packet->timestampMs));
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

        if (latencies.size() < frames) {
            state.SkipWithError("tabloom_broadcast did not deliver every frame");
            return;
        }
        std::sort(latencies.begin(), latencies.end());
        auto at = [&](double q) { return latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))]; };
        state.counters["p50_ms"] = at(0.50);
        state.counters["p99_ms"] = at(0.99);
        state.counters["max_ms"] = latencies.back();
        state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
        state.counters["frames"] = static_cast<double>(latencies.size());
    }
}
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

// 600 frames: twenty seconds of capture.
BENCHMARK(BM_BroadcastLatency)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_BroadcastX11Screen)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
