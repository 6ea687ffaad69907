// One overlay frame drawn as the window controller draws it: the view state
// prepared from the frame (guide flag read included), then laid out with font
// fitting. Measured with the fixed-advance test measurer, so the figure is the
// overlay's own work, not the text system's. Target: under 50 µs a frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "overlay/OverlayViewState.h"
#include "overlay/PipGuide.h"
#include "platform/files/Defaults.h"
#include "support/CountingMeasurer.h"
#include "support/FixedAdvanceMeasurer.h"
#include "support/TempDir.h"

namespace {

using namespace tabloom;

HUDFrame frameOf(std::string text, PipState state, std::string platform) {
    HUDFrame frame;
    frame.text = std::move(text);
    frame.state = state;
    frame.platform = std::move(platform);
    frame.detail = "底池 12.5BB · 第 3 手";
    return frame;
}

void drawFrames(benchmark::State& bench, PipLayout layout, Size bounds, const std::vector<HUDFrame>& frames) {
    test::TempDir dir;
    auto defaults = std::make_shared<plat::Defaults>(dir.path() / "standard.json");
    for (auto key : {PipGuide::guideDoneKey, PipGuide::majsoulBlockGuideDoneKey, PipGuide::stripGuideDoneKey,
                     PipGuide::ddzMiniGuideDoneKey})
        defaults->set(std::string(key), true);
    test::FixedAdvanceMeasurer fixed;
    test::CountingMeasurer measurer(fixed);
    OverlayViewState state(defaults, "mx", measurer);
    state.loadView();
    state.setLayoutMode(layout);
    state.layoutPass(bounds);
    std::size_t next = 0;
    measurer.reset();
    for (auto _ : bench) {
        const HUDFrame& frame = frames[next++ % frames.size()];
        state.current = frame;
        state.apply(frame);
        state.layoutContent();
        benchmark::DoNotOptimize(state.mainLabel.frame);
    }
    // The text handed to the text system, which costs far more than the fixed measurer.
    bench.counters["measured_bytes"] =
        benchmark::Counter(static_cast<double>(measurer.measuredBytes()), benchmark::Counter::kAvgIterations);
}

void BM_BlockAdvice(benchmark::State& bench) {
    drawFrames(bench, PipLayout::block, {400, 300},
               {frameOf("Raise 2.5BB", PipState::advice, "wpk"), frameOf("Bet 1234567890123", PipState::advice, "aa")});
}
BENCHMARK(BM_BlockAdvice);

void BM_BlockWrappedText(benchmark::State& bench) {
    drawFrames(bench, PipLayout::block, {400, 300},
               {frameOf("识别中·请保持牌桌完整可见，不要遮挡公共牌区域与操作按钮", PipState::thinking, "wpk")});
}
BENCHMARK(BM_BlockWrappedText);

// The largest window tries the most sizes: a text that fits near the top,
// and one long enough that it fits at none.
void BM_BlockWrappedLargestWindow(benchmark::State& bench) {
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "请保持牌桌完整可见 ";
    drawFrames(bench, PipLayout::block, {1600, 1200},
               {frameOf("Q♥J♣AKo听花跟注2.5BB", PipState::thinking, "wpk"), frameOf(longText, PipState::thinking, "wpk")});
}
BENCHMARK(BM_BlockWrappedLargestWindow);

void BM_BlockMahjongLines(benchmark::State& bench) {
    HUDFrame frame = frameOf("打 5万", PipState::advice, "majsoul");
    frame.headline = "立直·打 5万（向听 1）·听 3 张 8 枚·役：立直 断幺九";
    drawFrames(bench, PipLayout::block, {160, 120}, {frame});
}
BENCHMARK(BM_BlockMahjongLines);

void BM_StripRows(benchmark::State& bench) {
    HUDFrame frame = frameOf("摆牌", PipState::advice, "ypk");
    frame.rows = {"头 A♠ K♠ Q♠", "中 2♥ 3♥ 4♥ 5♥ 6♥", "尾 7♦ 8♦ 9♦ T♦ J♦ Q♦ K♦ 弃 2♣"};
    drawFrames(bench, PipLayout::strip, {420, 35}, {frame});
}
BENCHMARK(BM_StripRows);

void BM_StripMessage(benchmark::State& bench) {
    drawFrames(bench, PipLayout::strip, {420, 35},
               {frameOf("等待下一手牌开始，请保持游戏画面在前台并且不要切换到其他应用", PipState::waiting, "hh")});
}
BENCHMARK(BM_StripMessage);

void BM_DdzAdvice(benchmark::State& bench) {
    HUDFrame frame = frameOf("出 3♥3♦3♠ 带 4♣4♦ 或者 过，剩余 2 张王", PipState::advice, "jj");
    frame.mode = "出牌";
    drawFrames(bench, PipLayout::ddz, {128, 96}, {frame});
}
BENCHMARK(BM_DdzAdvice);

}  // namespace

BENCHMARK_MAIN();
