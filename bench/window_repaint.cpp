// A gateway frame handed to the window controller until the floating window
// has painted it on a virtual X server: the view state prepared and laid
// out with Qt's text measures, the repaint requested and run. Frames
// alternate between advice texts so every one changes what is shown.
// Target: p99 under 8 ms. The counters give p50 and p99 in milliseconds.
//
// The worst gateway messages (BM_Worst*): a HUD of the 4 MiB limit, one
// long word or Chinese text in every field, decoded as the uplink thread
// does (counter decode_ms), then on the UI thread made into a frame and
// shown until painted (the measured time). Target: a few milliseconds.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <functional>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DiagFile.h"
#include "link/GatewayMessage.h"
#include "overlay/PipGuide.h"
#include "overlay/RemoteHUD.h"
#include "platform/desktop/AppLifecycle.h"
#include "platform/files/Defaults.h"
#include "session/ServerHUD.h"
#include "shell/QtMainQueue.h"
#include "shell/QtPipPlatform.h"
#include "shell/QtTextMeasurer.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

#include "WindowedSession.h"

namespace {

using namespace tabloom;

// Makes the frame of show number `gen`; may add to `decodeMs`, which is not UI-thread time.
using FrameMaker = std::function<HUDFrame(std::int64_t gen, double& decodeMs)>;

HUDFrame frameOf(const std::string& text, const std::string& platform, std::int64_t gen) {
    HUDFrame frame;
    frame.text = text;
    frame.state = PipState::advice;
    frame.platform = platform;
    frame.detail = "底池 12.5BB · 第 " + std::to_string(gen) + " 手";
    frame.source = HUDFrame::Source{HUDFrame::Source::server{gen}};
    return frame;
}

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents);
    return done();
}

void repaint(benchmark::State& bench, PipLayout layout, const FrameMaker& makeFrame) {
    benchkit::XvfbApp x("bench_window_repaint");
    if (!x.app) {
        bench.SkipWithError("no Xvfb");
        return;
    }
    QGuiApplication& app = *x.app;

    test::TempDir dir;
    auto defaults = std::make_shared<plat::Defaults>(dir.path() / "standard.json");
    benchkit::skipGuides(*defaults);
    QtTextMeasurer measurer;
    auto platformWindow = std::make_shared<QtPipPlatform>(defaults, measurer);
    RemoteHUD::Dependencies d;
    d.platform = platformWindow;
    d.lifecycle = std::make_shared<plat::DrivenAppLifecycle>();
    d.mainQueue = std::make_shared<QtMainQueue>(&app);
    d.defaults = defaults;
    d.brand = "mx";
    d.measurer = &measurer;
    DiagFile diag(dir.path() / "logs");
    d.diagFile = &diag;
    auto hud = RemoteHUD::make(std::move(d));
    hud->configure(std::make_shared<benchkit::InWindowSource>());
    hud->setLayout(layout);
    hud->start();
    if (!waitFor([&] { return hud->isActive() && platformWindow->window()->isExposed(); })) {
        bench.SkipWithError("the window did not come up");
        return;
    }
    // Let the first paints and the window manager's traffic settle.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    std::vector<double> ms;
    std::int64_t gen = 0;
    double decodeMs = 0;
    for (auto _ : bench) {
        const FloatingWindow& window = *platformWindow->window();
        const int painted = window.paintCount();
        QElapsedTimer timer;
        timer.start();
        const double decodedBefore = decodeMs;
        hud->show(makeFrame(gen, decodeMs));
        ++gen;
        while (window.paintCount() == painted) QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Decoding runs on the uplink's thread, not the UI thread.
        const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6 - (decodeMs - decodedBefore);
        ms.push_back(elapsed);
        bench.SetIterationTime(elapsed / 1e3);
    }
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    bench.counters["p50_ms"] = ms[ms.size() / 2];
    bench.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    if (decodeMs > 0) bench.counters["decode_ms"] = decodeMs / static_cast<double>(ms.size());
    hud->stop();
}

void repaint(benchmark::State& bench, PipLayout layout, std::vector<std::string> texts, std::string platform) {
    repaint(bench, layout, [texts = std::move(texts), platform = std::move(platform)](std::int64_t gen, double&) {
        return frameOf(texts[static_cast<std::size_t>(gen) % texts.size()], platform, gen);
    });
}

// A HUD message of the whole 4 MiB the uplink accepts, `piece` repeated in
// every text field.
std::string worstHUD(std::string_view piece, const char* state) {
    constexpr std::size_t limit = 4 * 1024 * 1024;
    constexpr const char* keys[] = {"text", "main", "mode", "detail", "headline", "hand", "board"};
    const std::size_t each = (limit - 4096) / (std::size(keys) + 3) / piece.size();
    std::string field;
    field.reserve(each * piece.size());
    for (std::size_t i = 0; i < each; ++i) field += piece;
    nlohmann::json message = {{"type", "hud"}, {"state", state}, {"gen", 1}};
    for (const char* key : keys) message[key] = field;
    message["rows"] = {"头 " + field, "中 " + field, "尾 " + field};
    return message.dump();
}

void worst(benchmark::State& bench, PipLayout layout, std::string_view piece, const std::string& platform) {
    // Two states, so that each frame changes the picture.
    const std::vector<std::string> messages = {worstHUD(piece, "thinking"), worstHUD(piece, "advice")};
    bench.counters["message_bytes"] = static_cast<double>(messages.front().size());
    repaint(bench, layout, [&messages, platform](std::int64_t gen, double& decodeMs) {
        QElapsedTimer timer;
        timer.start();
        auto message = GatewayMessage::parse(messages[static_cast<std::size_t>(gen) % messages.size()]);
        decodeMs += static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const auto* hud = message ? std::get_if<GatewayMessage::hud>(&message->value) : nullptr;
        if (!hud) return HUDFrame{};
        // From here on the UI thread's work, as the session does it.
        auto state = serverHUDState(hud->value.state);
        return serverFrame(hud->value, platform, state.value_or(PipState::idle));
    });
}

// A guidance of the 4 MiB limit, title and detail, decoded (decode_ms), then
// its banner's two texts wrapped at a narrow window's width with Qt's text
// layout, as the banner's text items lay them out (the measured time).
void BM_WorstGuidanceBanner(benchmark::State& bench) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "bench_window_repaint";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const std::string field((4 * 1024 * 1024 - 4096) / 2, 'x');
    const std::string text = nlohmann::json{{"type", "guidance"}, {"title", field}, {"detail", field}}.dump();
    QtTextMeasurer measurer;
    double decodeMs = 0;
    for (auto _ : bench) {
        QElapsedTimer timer;
        timer.start();
        auto message = GatewayMessage::parse(text);
        decodeMs += static_cast<double>(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        const auto* guidance = message ? std::get_if<GatewayMessage::guidance>(&message->value) : nullptr;
        if (!guidance || !guidance->value) {
            bench.SkipWithError("not a guidance");
            return;
        }
        benchmark::DoNotOptimize(measurer.boundingBox(guidance->value->title, Font::system(15, FontWeight::semibold), 280));
        benchmark::DoNotOptimize(measurer.boundingBox(guidance->value->detail, Font::system(13), 280));
        bench.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    bench.counters["decode_ms"] = decodeMs / static_cast<double>(bench.iterations());
}

void BM_BlockAdvice(benchmark::State& bench) {
    repaint(bench, PipLayout::block, {"Raise 40", "Call", "Fold", "Bet 2/3 pot", "Check"}, "wpk");
}
void BM_StripRows(benchmark::State& bench) {
    repaint(bench, PipLayout::strip, {"头: A♠ A♥ | 中: K♦ Q♦ J♦ 10♦ 9♦", "尾: 2♣ 2♦ 2♥ 7♠ 7♣"}, "ypk");
}
void BM_DdzAdvice(benchmark::State& bench) { repaint(bench, PipLayout::ddz, {"出 对3", "不出", "出 顺子 3-7"}, "jj"); }

void BM_WorstBlockWord(benchmark::State& bench) { worst(bench, PipLayout::block, "x", "wpk"); }
void BM_WorstBlockChinese(benchmark::State& bench) { worst(bench, PipLayout::block, "牌", "wpk"); }
void BM_WorstMahjongLines(benchmark::State& bench) { worst(bench, PipLayout::block, "立·", "majsoul"); }
void BM_WorstStripWord(benchmark::State& bench) { worst(bench, PipLayout::strip, "x", "hh"); }
void BM_WorstDdzWord(benchmark::State& bench) { worst(bench, PipLayout::ddz, "y", "jj"); }

BENCHMARK(BM_BlockAdvice)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripRows)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdzAdvice)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstBlockWord)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstBlockChinese)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstMahjongLines)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstStripWord)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstDdzWord)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstGuidanceBanner)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
