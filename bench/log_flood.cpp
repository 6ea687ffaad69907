// The real program under a gateway that floods one kind of message as fast
// as the program reads them: tabloom on a virtual X server, signed in at the
// account stand-in, recording on hold'em, its gateway session with the
// flooding stand-in. One benchmark per kind (--benchmark_filter picks one):
// - unknown: distinct unknown types, {"type":"unk<9 digits><100 letters>"};
// - hud: HUD frames with distinct texts;
// - hud_state: HUD frames with distinct unknown states;
// - ai_level: ai_level events with distinct values;
// - flap: a welcome and at once a close, code 1000 with a reason of 123
//   control characters, for every connection;
// - unreadable: distinct texts that are not JSON, each with line and
//   paragraph separators, direction overrides, C1 and zero-width characters.
// TABLOOM_LOG_FLOOD_SECONDS sets the flood's length (default 120 s).
// - messages, messages_per_s: what the gateway handed to its socket;
// - rss_start_mb, rss_peak_mb, rss_growth_mb: the program's resident memory
//   when the flood starts and at most until it ends;
// - probe_max_ms: the slowest answer of the window to a probe (SIGUSR1:
//   draw the window, list its items) during the flood, one every 5 s;
// - sigterm_to_exit_ms: from SIGTERM, at the flood's end while it still
//   floods, to the end of the process;
// - first_line_kept, session_line_kept: whether the day log still begins with
//   the line it began with before the flood, and still holds the session's
//   start; diag_log_kb and flood_lines (lines of the flooded kind), what the
//   flood left in it; longest_line_bytes, its longest line.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "WelcomingGateway.h"
#include "support/AppBundle.h"
#include "support/Slurp.h"
#include "support/SpawnedProgram.h"
#include "support/StandinSignIn.h"
#include "support/StandinProcess.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

namespace {

using namespace tabloom;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::filesystem::path program = std::filesystem::path(TABLOOM_APP_DIR) / "tabloom" / "tabloom";

double floodSeconds() {
    const char* value = std::getenv("TABLOOM_LOG_FLOOD_SECONDS");
    const double seconds = value ? std::atof(value) : 0;
    return seconds > 0 ? seconds : 120;
}

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// {"type":"unk<9 digits><100 letters>"}, a different type for every n.
std::string unknownType(std::uint64_t n) {
    std::string digits = std::to_string(n % 1'000'000'000);
    std::string type = "unk" + std::string(9 - digits.size(), '0') + digits;
    for (int i = 0; i < 100; ++i) type += static_cast<char>('a' + (n / (i + 1) + static_cast<std::uint64_t>(i)) % 26);
    return R"({"type":")" + type + R"("})";
}

enum class FloodKind { unknown, hud, hudState, aiLevel, flap, unreadable };

// The n-th message of a flood of `kind`; `flap` sends none.
std::string floodMessage(FloodKind kind, std::uint64_t n) {
    const std::string tag = std::to_string(n);
    switch (kind) {
        case FloodKind::unknown: return unknownType(n);
        case FloodKind::hud:
            return nlohmann::json{{"type", "hud"}, {"text", "牌 " + tag}, {"state", "idle"}, {"gen", n}}.dump();
        case FloodKind::hudState:
            return nlohmann::json{{"type", "hud"}, {"text", "t"}, {"state", "s" + tag}, {"gen", n}}.dump();
        case FloodKind::aiLevel:
            return nlohmann::json{{"type", "ai_level"}, {"selected", "a" + tag}, {"active", "b" + tag}}.dump();
        case FloodKind::unreadable: {
            std::string text = "not json " + tag;
            for (int i = 0; i < 40; ++i) text += "\u2028\u202E\u0085\u200B";
            return text;
        }
        case FloodKind::flap: break;
    }
    return {};
}

// What each line of the flooded kind holds.
const char* floodLineText(FloodKind kind) {
    switch (kind) {
        case FloodKind::unknown: return "忽略未知下行";
        case FloodKind::hud: return "悬浮窗 idle 「牌 ";
        case FloodKind::hudState: return "未知 HUD state=";
        case FloodKind::aiLevel: return "菠萝算力事件";
        case FloodKind::flap: return "连接断开:服务器关闭";
        case FloodKind::unreadable: return "下行消息无法解析";
    }
    return "";
}

std::string controlCharacters(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>(1 + i % 31);
    return text;
}

// Welcomes the hello, then, once asked, floods until asked to stop,
// keeping the socket's queue full; a flapping gateway closes each
// connection as soon as it has welcomed it.
class FloodingGateway final : public benchkit::WelcomingGateway {
public:
    explicit FloodingGateway(FloodKind kind) : kind_(kind) {}

    void message(standin::WsPeer& peer, bool binary, const Bytes& data) override {
        auto* before = peer_.load();
        WelcomingGateway::message(peer, binary, data);
        if (peer_.load() == before) return;
        ++hellos_;
        // A connection made again during the flood is flooded too.
        if (flooding_) peer.after(0, [this] { more(); });
    }
    bool connected() const { return peer_.load() != nullptr; }
    int hellos() const { return hellos_.load(); }
    void start() {
        flooding_ = true;
        if (auto* peer = peer_.load()) peer->after(0, [this] { more(); });
    }
    void stop() { flooding_ = false; }
    std::uint64_t sent() const { return sent_.load(); }

private:
    void more() {
        auto* peer = peer_.load();
        if (!peer || !flooding_) return;
        if (kind_ == FloodKind::flap) {
            ++sent_;
            peer->close(1000, controlCharacters(123));
            return;
        }
        std::uint64_t n = sent_.load();
        for (int i = 0; i < 4096 && peer->queuedWrites() < 256; ++i) peer->sendText(floodMessage(kind_, ++n));
        sent_ = n;
        // While the program reads no faster, a short wait rather than a busy loop.
        peer->after(peer->queuedWrites() < 256 ? 0 : 0.0005, [this] { more(); });
    }

    const FloodKind kind_;
    std::atomic<bool> flooding_{false};
    std::atomic<int> hellos_{0};
    std::atomic<std::uint64_t> sent_{0};
};

double residentMB(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// The running program, asked for its window and named items by signal.
class Probe {
public:
    Probe(test::SpawnedProgram& app, std::filesystem::path folder) : app_(app), folder_(std::move(folder)) {}

    bool ready() { return waitFor("probe ready\n", 60s); }

    // The named items and their middles; none when the program did not answer within `limit`.
    std::map<std::string, std::pair<int, int>> take(std::chrono::milliseconds limit = 20s) {
        ++count_;
        app_.signal(SIGUSR1);
        std::map<std::string, std::pair<int, int>> items;
        if (!waitFor("probe " + std::to_string(count_) + "\n", limit)) return items;
        const auto shot = folder_ / ("probe-" + std::to_string(count_) + ".png");
        std::istringstream lines(test::slurp(shot.string() + ".items"));
        std::filesystem::remove(shot);
        std::filesystem::remove(shot.string() + ".items");
        std::string line;
        while (std::getline(lines, line)) {
            std::pair<int, int> middle;
            std::istringstream(line.substr(line.rfind('\t') + 1)) >> middle.first >> middle.second;
            items[line.substr(0, line.find('\t'))] = middle;
        }
        return items;
    }

    // Clicks the named item once a probe finds it.
    bool click(const std::string& name) {
        for (int attempt = 0; attempt < 40; ++attempt) {
            auto items = take();
            if (auto found = items.find(name); found != items.end()) {
                const auto [x, y] = found->second;
                return std::system(("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) +
                                    " click 1")
                                       .c_str()) == 0;
            }
            std::this_thread::sleep_for(250ms);
        }
        return false;
    }

private:
    bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            if (app_.output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    test::SpawnedProgram& app_;
    std::filesystem::path folder_;
    int count_ = 0;
};

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::size_t longestLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::size_t longest = 0;
    for (std::string line; std::getline(in, line);) longest = std::max(longest, line.size());
    return longest;
}

// Lines of `file` that hold `text`.
std::int64_t linesHolding(const std::filesystem::path& file, const std::string& text) {
    std::ifstream in(file);
    std::int64_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos;
    return count;
}

void BM_LogFloodOnTheRealProgram(benchmark::State& bench, FloodKind kind) {
    test::XvfbServer x("800x900x24");
    if (!x.display().empty()) ::setenv("DISPLAY", x.display().c_str(), 1);  // for xdotool
    if (x.display().empty() || std::system("xdotool version >/dev/null") != 0) {
        bench.SkipWithError("no Xvfb or no xdotool");
        return;
    }
    test::TempDir home;
    test::StandinProcess account{{"--service", "account", "--port", "0", "--scenario-json", R"({"verify_code":"246810"})"}};
    const std::string accountPort = std::to_string(account.port);
    if (!test::signInAtStandin("http://127.0.0.1:" + accountPort, home.path() / "data")) {
        bench.SkipWithError("no sign-in at the account stand-in");
        return;
    }
    auto gateway = std::make_shared<FloodingGateway>(kind);
    standin::Server server{standin::Server::Options{}};
    const std::uint16_t gatewayPort = benchkit::serveGateway(server, gateway);
    test::writeAppBundle(home.path() / "bundle", {{"TabloomEnvironmentReady", "YES"},
                                                  {"TabloomBrand", "zr"},
                                                  {"TabloomX9Endpoint", "ws://127.0.0.1:" + accountPort + "/ws"},
                                                  {"TabloomDefaultServerURL", "ws://127.0.0.1:" + accountPort},
                                                  {"TabloomOpenPlatforms", "wpk,aa,ypk,hh,jj,majsoul"}});
    const auto probes = home.path() / "probes";
    std::filesystem::create_directories(probes);
    std::filesystem::create_directories(home.path() / "run");
    std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
    test::SpawnedProgram app(program,
                             {"--probe", probes.string(), "--server-url", "ws://127.0.0.1:" + std::to_string(gatewayPort)},
                             test::ownHomeEnvironment(home.path(), x.display()),
                             home.path());
    Probe probe(app, probes);
    if (!probe.ready() || !probe.click("zrGame_holdem") || !probe.click("zrStartRecording")) {
        bench.SkipWithError(("the program did not reach its record button\n" + app.errors()).c_str());
        return;
    }
    const auto until = Clock::now() + 60s;
    while (!gateway->connected() && Clock::now() < until) std::this_thread::sleep_for(50ms);
    if (!gateway->connected()) {
        bench.SkipWithError("no session reached the gateway");
        return;
    }
    std::this_thread::sleep_for(2s);  // settled: the first frames sent, start-up memory taken
    const auto diagLog = home.path() / "data" / "tabloom" / "Documents" / "diag.log";
    const std::string dayStart = firstLine(diagLog);

    const double startMB = residentMB(app.pid());
    double peakMB = startMB;
    double probeMaxMs = 0;
    double exitMs = 0;
    const double seconds = floodSeconds();
    for (auto _ : bench) {
        const auto floodStart = Clock::now();
        gateway->start();
        auto nextProbe = floodStart + 5s;
        while (msSince(floodStart) < seconds * 1000) {
            std::this_thread::sleep_for(200ms);
            peakMB = std::max(peakMB, residentMB(app.pid()));
            if (Clock::now() >= nextProbe) {
                const auto asked = Clock::now();
                if (probe.take(30s).empty()) {
                    bench.SkipWithError("the window did not answer a probe within 30 s");
                    return;
                }
                probeMaxMs = std::max(probeMaxMs, msSince(asked));
                nextProbe = Clock::now() + 5s;
            }
        }
        bench.counters["messages"] = static_cast<double>(gateway->sent());
        bench.counters["hellos"] = gateway->hellos();
        bench.counters["messages_per_s"] = static_cast<double>(gateway->sent()) / (msSince(floodStart) / 1000);
        const auto signalled = Clock::now();
        app.signal(SIGTERM);
        const auto status = app.wait(120s);
        exitMs = msSince(signalled);
        gateway->stop();
        if (!status) {
            bench.SkipWithError("the program did not end within 120 s of SIGTERM");
            return;
        }
    }
    server.stop();

    bench.counters["rss_start_mb"] = startMB;
    bench.counters["rss_peak_mb"] = peakMB;
    bench.counters["rss_growth_mb"] = peakMB - startMB;
    bench.counters["probe_max_ms"] = probeMaxMs;
    bench.counters["sigterm_to_exit_ms"] = exitMs;
    bench.counters["first_line_kept"] = !dayStart.empty() && firstLine(diagLog) == dayStart;
    bench.counters["session_line_kept"] = linesHolding(diagLog, "[uplink] 会话开始 ") > 0;
    bench.counters["diag_log_kb"] =
        std::filesystem::exists(diagLog) ? static_cast<double>(std::filesystem::file_size(diagLog)) / 1024 : 0;
    bench.counters["flood_lines"] = static_cast<double>(linesHolding(diagLog, floodLineText(kind)));
    bench.counters["longest_line_bytes"] = static_cast<double>(longestLine(diagLog));
}

BENCHMARK_CAPTURE(BM_LogFloodOnTheRealProgram, unknown, FloodKind::unknown)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LogFloodOnTheRealProgram, hud, FloodKind::hud)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LogFloodOnTheRealProgram, hud_state, FloodKind::hudState)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LogFloodOnTheRealProgram, ai_level, FloodKind::aiLevel)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LogFloodOnTheRealProgram, flap, FloodKind::flap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LogFloodOnTheRealProgram, unreadable, FloodKind::unreadable)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
