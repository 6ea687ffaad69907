// Added latency of the gateway uplink: from a loopback sample handed to
// StreamUplink::submit to its TBV1 message read by the stand-in gateway, on
// real loopback sockets, 100 KB samples paced at 30 per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "link/StreamUplink.h"
#include "platform/base/Queue.h"
#include "standin/GatewayService.h"
#include "standin/Server.h"

namespace {

using namespace tabloom;
using Clock = std::chrono::steady_clock;

class Arrivals {
public:
    void note(const std::string& line) {
        // A line such as "video seq=7 …" yields 7: substr(10) skips the ten-character prefix and
        // stoul stops at the first non-digit.
        if (line.rfind("video seq=", 0) == 0) {
            auto seq = std::stoul(line.substr(10));
            std::lock_guard lock(mutex_);
            arrived_[static_cast<std::uint32_t>(seq)] = Clock::now();
            changed_.notify_all();
        } else if (line.rfind("text ", 0) == 0 && line.find(R"("type":"broadcast")") != std::string::npos) {
            // Any text line carrying "type":"broadcast" marks the uplink as streaming; it is never
            // reset.
            std::lock_guard lock(mutex_);
            streaming_ = true;
            changed_.notify_all();
        }
    }
    bool waitForStreaming() {
        std::unique_lock lock(mutex_);
        // False after 30 s without that text.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return streaming_; });
    }
    std::optional<Clock::time_point> waitFor(std::uint32_t seq) {
        std::unique_lock lock(mutex_);
        // Entries are never erased, so a sequence already recorded returns at once; nullopt after
        // 30 s without it.
        if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_.count(seq) > 0; }))
            return std::nullopt;
        return arrived_[seq];
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint32_t, Clock::time_point> arrived_;
    bool streaming_ = false;
};

// Each iteration submits one sample and reports, as manual time, the span from just before submit
// to the moment the gateway's line for that sequence number was noted.
void BM_UplinkAddedLatency(benchmark::State& state) {
    const auto sampleBytes = static_cast<std::size_t>(state.range(0));
    Arrivals arrivals;
    standin::Server server({});
    standin::GatewayService gateway(nlohmann::json::object(), nullptr,
                                    [&arrivals](const std::string& line) { arrivals.note(line); });
    gateway.install(server);
    auto port = server.start();

    auto sockets = std::make_shared<plat::WebSocketSession>();
    auto uplink = std::make_shared<StreamUplink>(plat::QueueFactory::system(), sockets);
    HelloContext context;
    context.streamURL = boost::urls::url("ws://127.0.0.1:" + std::to_string(port) + "/ws/stream");
    context.platform = "wpk";
    uplink->startSession(context);
    if (!arrivals.waitForStreaming()) {
        state.SkipWithError("no welcome from the stand-in");
        return;
    }

    // One buffer of `sampleBytes` bytes, all 0x42, is shared by every sample.
    auto payload = std::make_shared<const Bytes>(sampleBytes, 0x42);
    std::vector<double> latencies;
    std::uint32_t seq = 0;
    auto next = Clock::now();
    for (auto _ : state) {
        ++seq;
        LoopbackVideoSample sample;
        sample.width = 1280;
        sample.height = 720;
        sample.ptsMs = seq * 33ull;
        sample.header.seq = seq;
        // The first sample and every 30th after it (seq 1, 31, 61, …) carry flags 3; all others
        // carry 0.
        sample.header.flags = seq % 30 == 1 ? 3 : 0;
        sample.annexB = payload;
        auto submitted = Clock::now();
        uplink->submit(std::move(sample));
        auto arrived = arrivals.waitFor(seq);
        if (!arrived) {
            state.SkipWithError("sample did not arrive");
            break;
        }
        auto seconds = std::chrono::duration<double>(*arrived - submitted).count();
        latencies.push_back(seconds);
        state.SetIterationTime(seconds);
        // The deadline advances by a fixed 33.333 ms; after a slow iteration sleep_until returns
        // at once, so the following samples are sent back to back until the schedule is met again.
        next += std::chrono::microseconds(33'333);
        std::this_thread::sleep_until(next);
    }
    // Taken before endSession, so the drop counts cover only the measured samples.
    auto stats = uplink->statsSnapshot();
    uplink->endSession("bench", false);
    uplink->statsSnapshot();
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_us"] = latencies[latencies.size() / 2] * 1e6;
    // With 300 samples the index is 297, the fourth-largest value.
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100] * 1e6;
    state.counters["max_us"] = latencies.back() * 1e6;
    state.counters["dropped"] = static_cast<double>(stats.droppedBacklog + stats.droppedDelay +
                                                    stats.droppedWaitingKeyframe + stats.droppedNotStreaming);
    state.SetBytesProcessed(static_cast<std::int64_t>(latencies.size() * sampleBytes));
}

BENCHMARK(BM_UplinkAddedLatency)->Arg(100 * 1000)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
