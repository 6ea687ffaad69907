// A gateway frame handed to the window controller until the floating window
// has painted it on a virtual X server: the view state prepared and laid
// out with Qt's text measures, the repaint requested and run. Frames
// alternate between advice texts so every one changes what is shown.
// Target: p99 under 8 ms. The counters give p50 and p99 in milliseconds.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/DiagFile.h"
#include "overlay/PipGuide.h"
#include "overlay/RemoteHUD.h"
#include "platform/AppLifecycle.h"
#include "platform/Defaults.h"
#include "shell/QtMainQueue.h"
#include "shell/QtPipPlatform.h"
#include "shell/QtTextMeasurer.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

namespace {

using namespace tabloom;

struct Source final : PipSourceView {
    bool isInWindow() const override { return true; }
};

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

void repaint(benchmark::State& bench, PipLayout layout, std::vector<std::string> texts, std::string platform) {
    test::XvfbServer xvfb("1280x800x24");
    if (xvfb.display().empty()) {
        bench.SkipWithError("no Xvfb");
        return;
    }
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "bench_window_repaint";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    test::TempDir dir;
    auto defaults = std::make_shared<plat::Defaults>(dir.path() / "standard.json");
    for (auto key : {PipGuide::guideDoneKey, PipGuide::majsoulBlockGuideDoneKey, PipGuide::stripGuideDoneKey,
                     PipGuide::ddzMiniGuideDoneKey})
        defaults->set(std::string(key), true);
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
    hud->configure(std::make_shared<Source>());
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
    for (auto _ : bench) {
        const FloatingWindow& window = *platformWindow->window();
        const int painted = window.paintCount();
        QElapsedTimer timer;
        timer.start();
        hud->show(frameOf(texts[static_cast<std::size_t>(gen) % texts.size()], platform, gen));
        ++gen;
        while (window.paintCount() == painted) QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        ms.push_back(elapsed);
        bench.SetIterationTime(elapsed / 1e3);
    }
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    bench.counters["p50_ms"] = ms[ms.size() / 2];
    bench.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    hud->stop();
}

void BM_BlockAdvice(benchmark::State& bench) {
    repaint(bench, PipLayout::block, {"Raise 40", "Call", "Fold", "Bet 2/3 pot", "Check"}, "wpk");
}
void BM_StripRows(benchmark::State& bench) {
    repaint(bench, PipLayout::strip, {"头: A♠ A♥ | 中: K♦ Q♦ J♦ 10♦ 9♦", "尾: 2♣ 2♦ 2♥ 7♠ 7♣"}, "ypk");
}
void BM_DdzAdvice(benchmark::State& bench) { repaint(bench, PipLayout::ddz, {"出 对3", "不出", "出 顺子 3-7"}, "jj"); }

BENCHMARK(BM_BlockAdvice)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripRows)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdzAdvice)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
