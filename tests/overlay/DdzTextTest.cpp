/*
 * Tests the ddz text helpers: ddzAttributed splits a text into centred runs and paints ♥ and ♦ in
 * a red chosen by the state, with everything else in the state's base colour, and ddzTitleText
 * builds the title from the frame's state and mode.
 */
#include "overlay/DdzText.h"
#include "overlay/OverlayColors.h"

#include <gtest/gtest.h>

namespace tabloom {
namespace {

TEST(DdzText, RedSuitsOnTheBaseColour) {
    const Font font = Font::system(14, FontWeight::bold);
    const ParagraphStyle centred{TextAlignment::center, LineBreakMode::wordWrap};
    // In advice the runs break at each red suit, so "出 3♥3♦ 4♠" gives five runs, and ♠ stays in
    // the advice text colour.
    StyledText advice = ddzAttributed("出 3♥3♦ 4♠", 14, true);
    const Color red = Color::rgb255(185, 28, 28);
    std::vector<TextRun> expected{
        {"出 3", font, OverlayColors::ddzAdviceText, centred},
        {"♥", font, red, centred},
        {"3", font, OverlayColors::ddzAdviceText, centred},
        {"♦", font, red, centred},
        {" 4♠", font, OverlayColors::ddzAdviceText, centred},
    };
    EXPECT_EQ(advice.runs(), expected);

    // When idle, the base is white and the red is a lighter pink; ♥ followed by U+FE0F is not
    // split off and stays white.
    StyledText idle = ddzAttributed("♥\uFE0F♦", 14, false);  // a suit with a variation selector is another character
    std::vector<TextRun> idleRuns{
        {"♥\uFE0F", font, Color::white(1), centred},
        {"♦", font, Color::rgb255(255, 151, 151), centred},
    };
    EXPECT_EQ(idle.runs(), idleRuns);
    EXPECT_TRUE(ddzAttributed("", 14, true).empty());
}

TEST(DdzText, Title) {
    HUDFrame frame;
    // A default frame gives the monitoring prefix alone; advice swaps the prefix, and a non-empty
    // mode is appended after " · ".
    EXPECT_EQ(ddzTitleText(frame), "云端监测");
    frame.mode = "抢地主";
    EXPECT_EQ(ddzTitleText(frame), "云端监测 · 抢地主");
    frame.state = PipState::advice;
    EXPECT_EQ(ddzTitleText(frame), "AI 建议 · 抢地主");
    frame.mode.clear();
    EXPECT_EQ(ddzTitleText(frame), "AI 建议");
}

}  // namespace
}  // namespace tabloom
