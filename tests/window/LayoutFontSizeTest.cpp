/*
 * Checks that each overlay layout picks the same font size as a brute-force scan using the same
 * measurer. Each test shows a frame through the fixture and reads the chosen size off the label.
 * It then walks down from a top size, scaled by the window, until the label's text fits the
 * label's own frame. If nothing fits, it expects the floor size. The block test draws its texts
 * from a seeded mix of advice words plus tabbed variants, and checks pills as well as wrapped
 * labels.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "overlay/DdzText.h"
#include "overlay/GridScale.h"
#include "overlay/OverlayViewState.h"

#include "window/WindowFixture.h"

namespace tabloom::test {
namespace {

// The font size each layout picks with the program's own measurer, against
// a scan of every half point from the top: a wrapped text may fit at one
// size, not at the next smaller one, and again below.
using LayoutFontSizeTest = OverlayStateFixture;

// The platform defaults to the block tests' value; the mahjong and dou di zhu tests pass their
// own.
HUDFrame hudFrame(std::string text, PipState pipState, std::string platform = "wpk") {
    HUDFrame f;
    f.text = std::move(text);
    f.state = pipState;
    f.platform = std::move(platform);
    return f;
}

// Every half point from `top` down while `inRange` holds, the first that fits.
template <class InRange, class Fits>
std::optional<double> scanned(double top, InRange inRange, Fits fits) {
    // Returns nullopt once `inRange` fails before anything fits. Whether the floor itself is tried
    // depends on the caller's predicate: `>` leaves it out, `>=` lets it in.
    for (int step = 0; inRange(stepDown(top, step)); ++step)
        if (fits(stepDown(top, step))) return stepDown(top, step);
    return std::nullopt;
}

// Advice as the gateway words it: cards with suits, hand classes, Chinese
// words and numbers, in a fixed shuffle.
std::vector<std::string> adviceTexts() {
    const std::vector<std::string> pieces = {"Q♥J♣",   "AKo",    "听花",     "跟注",        "2.5BB",        "A♠K♦",
                                             "72s",    "顶对",   "胜率 81%", "加注到 3 倍", "对手范围偏强", "10♦9♦",
                                             "过牌",   "1/3 池", "同花听牌", "弃牌",        "下注 40",      "·",
                                             "翻牌圈", "K♠Q♠J♠", "两对",     "全下",        "12.5",         "超池"};
    // These three fixed texts take indices 0 to 2, so the generated texts start at index 3, where
    // the tab loop below begins.
    std::vector<std::string> texts = {"Q♥J♣AKo听花跟注2.5BB", "顶对 · 胜率 81%", "等待开始录屏"};
    // A fixed seed keeps the shuffle the same on every run, so a failure can be reproduced.
    unsigned seed = 7;
    for (int i = 0; i < 90; ++i) {
        std::string text;
        // Each text gets from 1 to 9 pieces, cycling with `i`.
        const int count = 1 + i % 9;
        for (int k = 0; k < count; ++k) {
            // Unsigned arithmetic wraps modulo 2^32, so this linear congruential step never
            // overflows into undefined behaviour.
            seed = seed * 1103515245u + 12345u;
            text += pieces[(seed >> 8) % pieces.size()];
            // Higher bits of the same seed add a trailing space after roughly one piece in three.
            if ((seed >> 20) % 3 == 0) text += " ";
        }
        texts.push_back(text);
    }
    // A tab jumps to the next tab stop, which does not move with the font
    // size: the one character whose width does not follow it.
    for (const char* tabbed : {"A\tB", "顶对\t胜率 81%", "\t跟注 2.5BB", "Q♥J♣\tAKo\t听花\t跟注", "加注到 3 倍\t\t1/3 池"})
        texts.push_back(tabbed);
    // Copies of the first 37 generated texts get their spaces turned into tabs, and a copy is only
    // added when it actually changed.
    for (std::size_t i = 3; i < 40; ++i) {
        std::string tabbed = texts[i];
        std::replace(tabbed.begin(), tabbed.end(), ' ', '\t');
        if (tabbed != texts[i]) texts.push_back(tabbed);
    }
    return texts;
}

// At 400×300 the scale is min(400/128, 300/96) = 3.125, so the scan's top is 15 × 3.125 = 46.875.
// This text must fit at that very first size in both states.
TEST_F(LayoutFontSizeTest, TheIssuedExampleKeepsItsLargestSize) {
    show(hudFrame("Q♥J♣AKo听花跟注2.5BB", PipState::thinking), PipLayout::block, {400, 300});
    EXPECT_EQ(state.mainLabel.font.size, 46.875);
    show(hudFrame("Q♥J♣AKo听花跟注2.5BB", PipState::advice), PipLayout::block, {400, 300});
    EXPECT_EQ(state.mainLabel.font.size, 46.875);
}

// Wrapped main texts and pills in the block, at sizes from the least to the
// largest window.
TEST_F(LayoutFontSizeTest, TheBlockPicksWhatTheScanPicks) {
    const std::vector<Size> windows = {{128, 96},  {150, 112.5},  {200, 150}, {256, 192},  {333, 249.75},
                                       {400, 300}, {517, 387.75}, {800, 600}, {1600, 1200}};
    int compared = 0;
    for (const Size window : windows) {
        // The scale factor compares the window with 128×96, for example 200×150 gives min(1.5625,
        // 1.5625) = 1.5625.
        const double s = std::min(window.width / 128, window.height / 96);
        // A placeholder text records the main label's block frame. The pill check below needs that
        // width, because the pill frame replaces it.
        show(hudFrame("…", PipState::thinking), PipLayout::block, window);
        const Rect mainBox = state.mainLabel.frame;
        for (const std::string& text : adviceTexts()) {
            for (const PipState pipState : {PipState::thinking, PipState::advice}) {
                SCOPED_TRACE(text + " at " + std::to_string(window.width));
                show(hudFrame(text, pipState), PipLayout::block, window);
                ASSERT_TRUE(state.advicePill.hidden);
                const LabelState& main = state.mainLabel;
                const Rect box = main.frame;
                const auto expected = scanned(
                    15 * s, [&](double size) { return size > 9 * s; },
                    [&](double size) {
                        Size need = measurer.boundingBox(main.text(), Font::system(size, main.font.weight), box.width);
                        return roundedUp(need.height) <= box.height && roundedUp(need.width) <= box.width;
                    });
                // When nothing above the floor fits, the label must sit at 9 × s.
                EXPECT_EQ(main.font.size, expected.value_or(9 * s));
                // A fit means unlimited wrapping (0 lines). Falling back to the floor must instead
                // set a line limit.
                EXPECT_EQ(main.numberOfLines == 0, expected.has_value());
                ++compared;
            }
            // The same words as a button: the pill's single line.
            SCOPED_TRACE("pill Raise " + text + " at " + std::to_string(window.width));
            // The "Raise " prefix makes the layout show the pill. Its text is then measured as one
            // heavy line against the block width minus 20 × s of padding.
            show(hudFrame("Raise " + text, PipState::advice), PipLayout::block, window);
            ASSERT_FALSE(state.advicePill.hidden);
            const double available = mainBox.width - 20 * s;
            const auto pill = scanned(
                19 * s, [&](double size) { return size > 11 * s; },
                [&](double size) {
                    return measurer.lineWidth(state.mainLabel.text(), Font::system(size, FontWeight::heavy)) <=
                           available;
                });
            // A pill that does not fit even just above 11 × s is expected at that floor.
            EXPECT_EQ(state.mainLabel.font.size, pill.value_or(11 * s));
        }
    }
    // Guards against the loops silently running empty: 9 windows × at least 98 texts × 2 states is
    // well above 1000.
    EXPECT_GT(compared, 1000);
}

TEST_F(LayoutFontSizeTest, MahjongLinesPickWhatTheScanPicks) {
    const std::vector<std::string> headlines = {"打 5万 · 听 3-6条（8 张）", "立直 · 打 北 · 役：平和 断幺九",
                                                "打 9筒 · 向听 1 · 进张 2万 5万 8万（12 张）", "和了",
                                                "打 东 · 一向听（有效牌 14 张） · 防守 · 现物 3条",
                                                "打 5万\t听 3-6条 · 立直\t役：平和", "打\t9筒 · 向听\t1\t进张 2万"};
    for (const Size window : {Size{128, 96}, Size{200, 150}, Size{256, 192}, Size{400, 300}, Size{1600, 1200}}) {
        const double s = std::min(window.width / 128, window.height / 96);
        for (const std::string& headline : headlines) {
            SCOPED_TRACE(headline + " at " + std::to_string(window.width));
            HUDFrame f = hudFrame("", PipState::advice, "majsoul");
            f.headline = headline;
            show(f, PipLayout::block, window);
            const LabelState& main = state.mainLabel;
            const Rect box = main.frame;
            const Font font = main.font;
            // Takes the wrap width as a parameter, so the same test serves both the single-line
            // pass and the wrapped pass.
            auto fits = [&](double size, double width) {
                Size need = measurer.boundingBox(main.text(), Font::system(size, font.weight), width);
                return roundedUp(need.width) <= box.width && roundedUp(need.height) <= box.height;
            };
            // The single-line pass first, with no wrap width, down to and including 9 × s.
            auto expected = scanned(
                15 * s, [&](double size) { return size >= 9 * s; },
                [&](double size) { return fits(size, TextMeasurer::unbounded); });
            // Only when no single line fits is wrapping to the frame width tried, this time
            // excluding the floor.
            if (!expected)
                expected = scanned(
                    15 * s, [&](double size) { return size > 9 * s; },
                    [&](double size) { return fits(size, box.width); });
            EXPECT_EQ(font.size, expected.value_or(9 * s));
        }
    }
}

TEST_F(LayoutFontSizeTest, DouDiZhuPicksWhatTheScanPicks) {
    const std::vector<std::string> texts = {
        "出 3♠3♥3♦ 带 7♣",    "要不起", "炸弹 2♠2♥2♦2♣",         "出顺子 3-4-5-6-7-8-9",
        "飞机 JJJQQQ 带 5 6", "王炸",   "出 10♦10♣ · 剩牌 12 张", "出\t3♠3♥3♦\t带 7♣", "炸弹\t2♠2♥2♦2♣\t王炸"};
    for (const Size window : {Size{64, 48}, Size{96, 72}, Size{128, 96}, Size{200, 150}, Size{512, 384}}) {
        const double s = std::min(window.width / 128, window.height / 96);
        for (const std::string& text : texts) {
            for (const PipState pipState : {PipState::thinking, PipState::advice}) {
                SCOPED_TRACE(text + " at " + std::to_string(window.width));
                show(hudFrame(text, pipState, "jj"), PipLayout::ddz, window);
                const Rect inner = state.ddzMainLabel.frame;
                const auto expected = scanned(
                    16 * s, [&](double size) { return size > 8 * s; },
                    [&](double size) {
                        // The wrapped text may take at most two bold lines plus one point, and
                        // never more than the frame's height.
                        double limit =
                            std::min(2 * measurer.lineHeight(Font::system(size, FontWeight::bold)) + 1, inner.height);
                        // The real styled runs are measured, built with the advice flag the layout
                        // would use, rather than plain text.
                        StyledText styled = ddzAttributed(state.ddzMain, size, pipState == PipState::advice);
                        return roundedUp(measurer.boundingBox(styled, inner.width).height) <= limit;
                    });
                // Only the first run's font is compared, as the size the styled text was built
                // with.
                EXPECT_EQ(state.ddzMainLabel.content().runs().front().font.size, expected.value_or(8 * s));
            }
        }
    }
}

}  // namespace
}  // namespace tabloom::test
