// Cost of the Dou Di Zhu downlink check and of one video sample's way from
// submit() to the socket.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "link/DdzUplink.h"
#include "platform/base/ManualScheduler.h"

namespace tabloom {
namespace {

using nlohmann::json;

// Builds one ddz_update message as JSON text with the given sequence; the uplink benchmark also
// reuses it as the base of its welcome, changing the type and snapshot fields and dropping the
// hud.
std::string updateText(std::int64_t sequence) {
    json m = {{"schema", 3},
              {"game", "ddz"},
              {"mode", "manual"},
              {"platformName", "kvto"},
              {"type", "ddz_update"},
              {"sequence", sequence},
              {"snapshot", {{"schema", 1}, {"game", "ddz"}, {"sessionId", "bench-session"}, {"generation", 2}}},
              {"video", {{"status", "capturing"}, {"needKeyframe", false}}},
              {"hud",
               {{"gen", 2},
                {"text", "建议出：对 K，保留炸弹"},
                {"main", "对 K"},
                {"state", "play"},
                {"detail", std::string(200, 'd')},
                {"hand", "3 4 5 6 7 8 9 10 J Q K K A 2"},
                {"board", "地主 上家 下家"},
                {"at_ms", 1767225600123}}}};
    return m.dump();
}

void BM_DdzWireParseUpdate(benchmark::State& state) {
    const std::string text = updateText(5);
    // A fresh DdzWireState each iteration, since parse takes it by non-const reference, so every
    // parse starts from the same state.
    for (auto _ : state) {
        DdzWireState wire{true, "bench-session", 2, 4, 2};
        auto result = DdzWire::parse(text, wire);
        benchmark::DoNotOptimize(result);
    }
    // Bytes processed are iterations times the text length, so the reported rate is JSON bytes
    // parsed per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DdzWireParseUpdate);

// A socket that completes every send at once.
class SinkTask final : public plat::WebSocketTask {
public:
    explicit SinkTask(plat::WebSocketCallbacks given) : callbacks(std::move(given)) {}
    void setMaximumMessageSize(std::size_t) override {}
    void resume() override {}
    // Reports success at once, so the uplink never waits on a network and the timed work is only
    // the uplink's own.
    void send(plat::WebSocketOutgoing, SendCompletion completion) override {
        if (completion) completion(std::nullopt);
    }
    // Keeps only the latest pending receive; deliver() hands one incoming message to it.
    void receive(ReceiveCompletion completion) override { receiver = std::move(completion); }
    void sendPing(SendCompletion) override {}
    void cancel(int, Bytes) override {}
    plat::WebSocketCallbacks callbacks;
    ReceiveCompletion receiver;
};

class SinkFactory final : public plat::WebSocketFactory {
public:
    plat::WebSocketTaskPtr makeTask(const plat::WebSocketRequest&, plat::WebSocketCallbacks callbacks) override {
        // Keeps the task the uplink made, so the benchmark can fire its opened callback and
        // deliver messages to it.
        task = std::make_shared<SinkTask>(std::move(callbacks));
        return task;
    }
    std::shared_ptr<SinkTask> task;
};

void deliver(SinkTask& task, const std::string& text) {
    // Moves the completion out before calling it, so a receive() made during the call stores a new
    // completion instead of overwriting the one that is running.
    auto receiver = std::move(task.receiver);
    receiver(plat::WebSocketIncoming{false, Bytes(text.begin(), text.end())});
}

void BM_DdzUplinkSubmitToSend(benchmark::State& state) {
    // A directory per process id, so runs in separate processes do not share one settings file.
    const auto dir = std::filesystem::temp_directory_path() / ("bench_ddz_" + std::to_string(::getpid()));
    auto store = std::make_shared<DdzResumeStore>(std::make_shared<plat::Defaults>(dir / "standard.json"));
    plat::ManualScheduler scheduler;
    auto sockets = std::make_shared<SinkFactory>();
    auto uplink = DdzUplink::make(store, scheduler, sockets, {});
    uplink->start("ws://127.0.0.1:1/ws/stream", "t", "m");
    // Each runUntilIdle drains the manual scheduler, so the next step sees the state the previous
    // one left.
    scheduler.runUntilIdle();
    sockets->task->callbacks.opened(std::string("tabloom-ddz-v1"));
    scheduler.runUntilIdle();
    json welcome = json::parse(updateText(1));
    welcome["type"] = "ddz_manual_welcome";
    welcome["snapshot"]["generation"] = 1;
    welcome["snapshot"]["sessionId"] = "bench";
    welcome.erase("hud");
    welcome["capabilities"] = {{"video", true}, {"autoRecognize", true}};
    welcome["gameApp"] = "jj";
    welcome["resumed"] = false;
    welcome["capture"] = {{"fps", 30}, {"bitrate_kbps", 8000}};
    deliver(*sockets->task, welcome.dump());
    scheduler.runUntilIdle();

    LoopbackVideoSample sample;
    sample.width = 1280;
    sample.height = 720;
    sample.header = {0, 0, 3};
    // The payload is range(0) bytes of 0x42: 30 KiB and 1 MiB from the two Args below.
    sample.annexB = std::make_shared<const Bytes>(static_cast<std::size_t>(state.range(0)), 0x42);
    for (auto _ : state) {
        uplink->submit(sample);
        scheduler.runUntilIdle();
    }
    auto stats = uplink->statsSnapshot();
    // One submit per iteration should give exactly one sent frame; any other count marks the run
    // as an error.
    if (stats.framesSent != static_cast<std::int64_t>(state.iterations())) state.SkipWithError("samples were dropped");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    uplink.reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DdzUplinkSubmitToSend)->Arg(30 * 1024)->Arg(1024 * 1024);

}  // namespace
}  // namespace tabloom

BENCHMARK_MAIN();
