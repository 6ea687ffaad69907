#include "OverlayFixture.h"

namespace tabloom::test {
namespace {

// Widths with the fixed-advance measurer: a wide character is one em, any
// other half an em, a line 1.25 em.
class BlockLayoutTest : public OverlayFixture {};

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST_F(BlockLayoutTest, PreferredSizeScalesTheGridByOneAndAnEighth) {
    HUDFrame f = frame("等待");
    f.mode = "锦标赛";
    f.detail = "底池 12";
    show(f, {400, 300});
    // s = 3.125, no offset.
    EXPECT_EQ(state.dot.frame, (Rect{28.125, 39.0625, 21.875, 21.875}));
    EXPECT_EQ(state.dot.cornerRadius, 10.9375);
    // Mode: three wide characters at 11·s = 103.125, rounded up to 104; right edge at grid x 119.
    EXPECT_EQ(state.modeLabel.font, Font::system(34.375, FontWeight::semibold));
    EXPECT_EQ(state.modeLabel.frame, (Rect{371.875 - 104, 25, 104, 50}));
    EXPECT_EQ(state.infoLabel.font, Font::system(37.5, FontWeight::medium));
    EXPECT_EQ(state.infoLabel.frame, (Rect{65.625, 25, 267.875 - 15.625 - 65.625, 50}));
    EXPECT_EQ(state.mainLabel.frame, (Rect{28.125, 84.375, 343.75, 190.625}));
}

TEST_F(BlockLayoutTest, SmallWindowIsLimitedByItsHeightAndCentred) {
    show(frame("等待"), {160, 90});
    // s = 0.9375, ox = 20.
    EXPECT_EQ(state.dot.frame, (Rect{28.4375, 11.71875, 6.5625, 6.5625}));
    EXPECT_EQ(state.mainLabel.frame, (Rect{20 + 9 * 0.9375, 27 * 0.9375, 110 * 0.9375, 61 * 0.9375}));
}

TEST_F(BlockLayoutTest, ModeLabelIsCappedAt64GridUnits) {
    HUDFrame f = frame("等待");
    f.mode = "一二三四五六七八九十一二三四五六七八九十";  // 20 em at 11: 220
    show(f, {128, 96});
    // The row ends 2 before the cross at 108, not at grid x 119.
    EXPECT_EQ(state.modeLabel.frame, (Rect{106 - 64, 8, 64, 16}));
    EXPECT_EQ(state.infoLabel.frame.width, 42 - 5 - 21);
    f.mode.clear();
    show(f, {128, 96});
    EXPECT_EQ(state.modeLabel.frame, (Rect{106, 8, 0, 16}));
    EXPECT_EQ(state.infoLabel.frame.width, 106 - 5 - 21);
}

TEST_F(BlockLayoutTest, PillHugsTheAdviceWord) {
    show(frame("Raise 40", PipState::advice), {400, 300});
    // "加注 40" is 3.5 em; at 19·s = 59.375 that is 207.8125 ≤ 90·s.
    EXPECT_EQ(state.mainLabel.font, Font::system(59.375, FontWeight::heavy));
    EXPECT_EQ(state.mainLabel.text(), "加注 40");
    EXPECT_EQ(state.mainLabel.numberOfLines, 1);
    EXPECT_EQ(state.mainLabel.alignment, TextAlignment::center);
    // Height: 8·s + line height 74.21875, rounded up to 100; centred on the main box.
    EXPECT_EQ(state.advicePill.frame, (Rect{28.125, 179.6875 - 50, 62.5 + 208, 100}));
    EXPECT_EQ(state.advicePill.cornerRadius, 50);
    EXPECT_EQ(state.mainLabel.frame, (Rect{59.375, 129.6875, 208, 100}));  // inset by 10·s
    EXPECT_FALSE(state.advicePill.hidden);
}

// At the least size the main box ends 2 before the grip at 112: 101 wide,
// 81 for the pill's text.
TEST_F(BlockLayoutTest, PillFontSizeLoopAtItsBounds) {
    struct Case {
        std::string text;
        double size;
        double pillWidth;
    } cases[] = {
        {"Raise 1234567", 13.5, 20 + 81},            // 6 em fits exactly at 13.5
        {"Raise 12345678901", 11, 20 + 81},          // 8 em fits nowhere above 11: the floor, capped
        {"Raise 1234567890123456789012345", 11, 101},  // capped at 81 + 20
        {"Call", 19, 20 + 38},
    };
    for (const Case& c : cases) {
        show(frame(c.text, PipState::advice), {128, 96});
        EXPECT_EQ(state.mainLabel.font.size, c.size) << c.text;
        EXPECT_EQ(state.advicePill.frame.width, c.pillWidth) << c.text;
    }
}

TEST_F(BlockLayoutTest, WrappedTextSizeLoop) {
    struct Case {
        std::string text;
        double size;
        int lines;
    } cases[] = {
        {"等待开始", 15, 0},
        // 30 wide characters: at 12 eight a line, four lines of 15 = 60 ≤ 61.
        {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十", 12, 0},
        // Never fits above 9: the floor, cut after the five whole lines of 11.25 that 61 holds.
        {repeated("字", 200), 9, 5},
        // Six lines even at 9.5: the floor, cut after five lines.
        {repeated("字", 60), 9, 5},
    };
    for (const Case& c : cases) {
        show(frame(c.text), {128, 96});
        EXPECT_EQ(state.mainLabel.font, Font::system(c.size, FontWeight::bold));
        EXPECT_EQ(state.mainLabel.numberOfLines, c.lines);
        EXPECT_EQ(state.mainLabel.alignment, TextAlignment::left);
        EXPECT_EQ(state.mainLabel.frame, (Rect{9, 27, 101, 61}));
    }
}

TEST_F(BlockLayoutTest, DotsBecomeLineBreaks) {
    show(frame("向听 1·打 5万"), {128, 96});
    EXPECT_EQ(state.mainLabel.text(), "向听 1\n打 5万");
}

TEST_F(BlockLayoutTest, MahjongLinesFitUnwrappedThenFallBackToWrapping) {
    HUDFrame f = frame("主", PipState::thinking, "majsoul");
    f.headline = "一·二·三·四";
    show(f, {128, 96});
    // Four lines are 5 em high: 12 is the largest size under 61.
    EXPECT_EQ(state.mainLabel.text(), "一\n二\n三\n四");
    EXPECT_EQ(state.mainLabel.font.size, 12);

    // Thirteen wide characters are 117 wide even at 9, more than 101: wrap the same lines instead.
    f.headline = "十三个字十三个字十三个字十·二";
    show(f, {128, 96});
    EXPECT_EQ(state.mainLabel.text(), "十三个字十三个字十三个字十\n二");
    EXPECT_EQ(state.mainLabel.font.size, 14);  // 7 a line at 14: three lines of 17.5
}

TEST_F(BlockLayoutTest, TextThatFitsNowhereIsCutAfterTheLastWholeLineAtEveryScale) {
    const std::string text = repeated("字", 400);
    for (const Size bounds : {Size{128, 96}, Size{400, 300}, Size{170, 127.5}}) {
        show(frame(text), bounds);
        const double lineHeight = FixedAdvanceMeasurer::lineHeightOf(state.mainLabel.font.size);
        const int lines = state.mainLabel.numberOfLines;
        EXPECT_LE(lines * lineHeight, state.mainLabel.frame.height) << bounds.width;
        EXPECT_GT((lines + 1) * lineHeight, state.mainLabel.frame.height) << bounds.width;
    }
}

}  // namespace
}  // namespace tabloom::test
