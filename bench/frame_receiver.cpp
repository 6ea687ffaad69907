// The loopback receiver's own cost: from the last byte of a 100 KB video
// sample arriving on the socket to the sample reaching the video target.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "link/FrameReceiver.h"
#include "platform/base/SerialQueue.h"

namespace {

using Clock = std::chrono::steady_clock;

// The video target. submittedAt is stored before count is incremented with release ordering, so a
// reader that acquires the new count also sees that time.
class TimingUplink final : public tabloom::VideoUplink {
public:
    void submit(tabloom::LoopbackVideoSample sample) override {
        lastSize = sample.accessUnitSize();
        submittedAt.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        count.fetch_add(1, std::memory_order_release);
    }
    tabloom::UplinkStats statsSnapshot() override { return {}; }
    void noteStaleHUD() override {}

    std::atomic<std::int64_t> count{0};
    std::atomic<Clock::rep> submittedAt{0};
    std::size_t lastSize = 0;
};

// Returns -1 when the connection fails. TCP_NODELAY sends the benchmark's single last byte at once
// instead of holding it back.
int connectTo(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Loops over partial sends and stops quietly on an error. MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE.
void writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Spins without sleeping, so no wake-up delay adds to the measure. It keeps one core busy while it
// waits.
void waitFor(const TimingUplink& uplink, std::int64_t count) {
    while (uplink.count.load(std::memory_order_acquire) < count) {
    }
}

// A receiver on an ephemeral port, its video target and a socket connected to it.
struct ConnectedReceiver {
    std::shared_ptr<TimingUplink> uplink = std::make_shared<TimingUplink>();
    std::shared_ptr<tabloom::plat::SerialQueue> main = tabloom::plat::SerialQueue::make("bench.main");
    std::shared_ptr<tabloom::FrameReceiver> receiver;
    int fd = -1;

    ConnectedReceiver() {
        tabloom::FrameReceiver::Dependencies deps;
        deps.mainQueue = [queue = main] { return queue; };
        // Port 0 lets the system choose the port, and listeningPort() reports it after start().
        deps.port = [] { return std::optional<std::uint16_t>(0); };
        deps.log = [](const std::string&) {};
        receiver = tabloom::FrameReceiver::make(deps);
        receiver->start();
        // The target is set before the socket connects, so each sample sent has somewhere to go.
        receiver->setVideoTarget(uplink);
        fd = connectTo(receiver->listeningPort());
    }
};

void BM_LastByteToSubmit(benchmark::State& state) {
    ConnectedReceiver connected;
    if (connected.fd < 0) {
        state.SkipWithError("cannot connect");
        return;
    }
    auto& uplink = connected.uplink;
    int fd = connected.fd;

    // The payload is state.range(0) bytes, 102,400 in the registered run.
    tabloom::Bytes unit(static_cast<std::size_t>(state.range(0)), 0x5A);
    std::vector<double> latencies;
    std::int64_t seq = 0;
    for (auto _ : state) {
        ++seq;
        tabloom::Bytes packet = tabloom::encodeVideoSample(1080, 1920, static_cast<std::uint64_t>(seq),
                                                           {0, static_cast<std::uint32_t>(seq), 1}, unit);
        // Every byte but the last.
        writeAll(fd, packet.data(), packet.size() - 1);
        // Let the receiver take in everything but the last byte first.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Clock::time_point start = Clock::now();
        writeAll(fd, packet.data() + packet.size() - 1, 1);
        waitFor(*uplink, seq);
        // The end is the receiver-side time recorded in submit, not the moment the spin noticed
        // it.
        Clock::time_point end{Clock::duration(uplink->submittedAt.load(std::memory_order_relaxed))};
        double seconds = std::chrono::duration<double>(end - start).count();
        latencies.push_back(seconds);
        // With UseManualTime only this span counts, and the 2 ms pause is left out.
        state.SetIterationTime(seconds);
    }
    close(fd);
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        // With 500 samples the median is index 250 and p90 is index 450.
        state.counters["median_us"] = latencies[latencies.size() / 2] * 1e6;
        state.counters["p90_us"] = latencies[latencies.size() * 9 / 10] * 1e6;
        state.counters["max_us"] = latencies.back() * 1e6;
    }
    // Should match the number of iterations when every sample arrived.
    state.counters["delivered"] = static_cast<double>(uplink->count.load());
}
BENCHMARK(BM_LastByteToSubmit)->Arg(100 * 1024)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

// Whole packets back to back: what the receiver sustains.
void BM_SamplesPerSecond(benchmark::State& state) {
    ConnectedReceiver connected;
    if (connected.fd < 0) {
        state.SkipWithError("cannot connect");
        return;
    }
    auto& uplink = connected.uplink;
    int fd = connected.fd;
    // One packet, with the same sequence number, is sent over and over.
    tabloom::Bytes packet =
        tabloom::encodeVideoSample(1080, 1920, 1, {0, 1, 1}, tabloom::Bytes(static_cast<std::size_t>(state.range(0)), 1));
    std::int64_t sent = 0;
    for (auto _ : state) {
        writeAll(fd, packet.data(), packet.size());
        ++sent;
    }
    // Runs after the timed loop. It makes sure every packet reached the uplink before the socket
    // closes.
    waitFor(*uplink, sent);
    close(fd);
    // Counts whole packets, header included.
    state.SetBytesProcessed(sent * static_cast<std::int64_t>(packet.size()));
    state.SetItemsProcessed(sent);
}
BENCHMARK(BM_SamplesPerSecond)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
