#include "OverlayFixture.h"

#include "overlay/PipChrome.h"
#include "overlay/StripText.h"

namespace tabloom::test {
namespace {

// Widths with the fixed-advance measurer: a wide character is one em, any
// other half an em. On the strip line a label ("头 ") is 1.2 em of the card
// size, a card character 0.5 em, the gap between segments 1 em. At 420 x 35
// the window's cross (384 to 402, beside the grip) takes the column's right
// end: the column is 12 to 382, 370 wide.
class StripLayoutTest : public OverlayFixture {
protected:
    StripLayoutTest() { state.setLayoutMode(PipLayout::strip); }

    HUDFrame rowsFrame(std::vector<std::string> rows, std::string detail = "") {
        HUDFrame f = frame("");
        f.rows = std::move(rows);
        f.detail = std::move(detail);
        return f;
    }
};

TEST_F(StripLayoutTest, BarAndMessageAtTheGridSize) {
    show(frame(wide(28)), {420, 35});
    EXPECT_EQ(state.stripBar.frame, (Rect{5, 6, 3, 23}));
    EXPECT_EQ(state.stripBar.cornerRadius, 1.5);
    EXPECT_FALSE(state.stripBar.hidden);
    // 28 em fits 370 at 13, not at 13.5.
    EXPECT_FALSE(state.stripMessageLabel.hidden);
    EXPECT_EQ(state.stripMessageLabel.numberOfLines, 1);
    EXPECT_EQ(state.stripMessageLabel.frame, (Rect{12, 0, 370, 35}));
    EXPECT_EQ(state.stripMessageLabel.content().runs().front().font, Font::system(13, FontWeight::bold));
    EXPECT_TRUE(state.stripLineLabels[0].hidden && state.stripLineLabels[1].hidden && state.stripTagLabel.hidden);
}

TEST_F(StripLayoutTest, MessageTooWideAt13GoesOnTwoLinesAt12) {
    show(frame(wide(29)), {420, 35});
    EXPECT_EQ(state.stripMessageLabel.numberOfLines, 2);
    EXPECT_EQ(state.stripMessageLabel.frame, (Rect{12, 1.5, 370, 32}));
    EXPECT_EQ(state.stripMessageLabel.content().runs().front().font, Font::system(12, FontWeight::bold));
}

TEST_F(StripLayoutTest, RowsOnOneLineBesideTheTag) {
    HUDFrame f = rowsFrame({"头 A♠ K♠", "中 Q♥ J♥ T♥", "尾 9♦ 9♣ 9♠ 8♠ 8♦"});
    f.headline = "摆牌";
    show(f, {420, 35});
    // Tag "摆牌" at 9: 18 wide, so the line has 370 - 23 = 347; the line is
    // 19.1 em: 353.35 at 18.5, 343.8 at 18.
    EXPECT_FALSE(state.stripTagLabel.hidden);
    EXPECT_EQ(state.stripTagLabel.text(), "摆牌");
    EXPECT_EQ(state.stripTagLabel.frame, (Rect{364, 0, 18, 35}));
    EXPECT_FALSE(state.stripLineLabels[0].hidden);
    EXPECT_TRUE(state.stripLineLabels[1].hidden);
    EXPECT_TRUE(state.stripMessageLabel.hidden);
    EXPECT_EQ(state.stripLineLabels[0].frame, (Rect{12, 0, 347, 35}));
    EXPECT_EQ(state.stripLineLabels[0].content(), stripLine(stripSegments(f.rows), 18));
}

TEST_F(StripLayoutTest, FourSegmentsSplitTwoAndTwoAndAnEmptyTagLeavesTheFullWidth) {
    // 29.8 em: 417.2 at 14, wider than 370; each half is 14.4 em.
    HUDFrame f = rowsFrame({"头 A♠ K♠ Q♠", "中 2♥ 3♥ 4♥ 5♥ 6♥", "尾 7♦ 8♦ 9♦ T♦ J♦ Q♦ K♦ 弃 2♣"});
    show(f, {420, 35});
    EXPECT_TRUE(state.stripTagLabel.hidden);
    auto segments = stripSegments(f.rows);
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(state.stripLineLabels[0].content(), stripLine({segments[0], segments[1]}, 14));
    EXPECT_EQ(state.stripLineLabels[1].content(), stripLine({segments[2], segments[3]}, 14));
    EXPECT_EQ(state.stripLineLabels[0].frame, (Rect{12, 0, 370, 17.5}));
    EXPECT_EQ(state.stripLineLabels[1].frame, (Rect{12, 17.5, 370, 17.5}));
    EXPECT_EQ(state.stripTagLabel.frame, (Rect{382, 0, 0, 17.5}));
    EXPECT_FALSE(state.stripLineLabels[1].hidden);
}

TEST_F(StripLayoutTest, TwoLongSegmentsLeaveTheSecondLineEmptyAtTheFloorSize) {
    std::string cards;
    for (int i = 0; i < 40; ++i) cards += i ? " A" : "A";  // 79 characters
    show(rowsFrame({"头 " + cards, "中 " + cards}, "细"), {420, 35});
    EXPECT_EQ(state.stripLineLabels[0].content().runs().front().font.size, 0.8 * 10.5);
    EXPECT_FALSE(state.stripLineLabels[1].hidden);
    EXPECT_TRUE(state.stripLineLabels[1].content().empty());
    EXPECT_EQ(state.stripTagLabel.text(), "细");
}

TEST_F(StripLayoutTest, WideWindowCentresTheGrid) {
    show(frame("等"), {840, 35});
    EXPECT_EQ(state.stripBar.frame, (Rect{215, 6, 3, 23}));
    EXPECT_EQ(state.stripMessageLabel.frame, (Rect{222, 0, 402, 35}));
    show(frame("等"), {840, 70});
    EXPECT_EQ(state.stripBar.frame, (Rect{10, 12, 6, 46}));
}

// From the least size to the largest, with a message or with rows beside a
// detail, no text of the strip runs under the cross or the grip: a text
// that no longer fits is cut before them.
TEST_F(StripLayoutTest, NoTextRunsUnderTheWindowsControlsAtAnySize) {
    HUDFrame rows = rowsFrame({"头 A♠ K♠", "中 Q♥ J♥ T♥", "尾 9♦ 9♣ 9♠ 8♠ 8♦"}, "范特西概率 44%");
    HUDFrame message = frame(wide(12));
    message.detail = "范特西概率 44%";
    for (const HUDFrame& f : {rows, message}) {
        for (const Size size : {Size{240, 20}, Size{300, 25}, Size{420, 35}, Size{630, 52.5}, Size{1140, 95},
                                Size{1680, 140}, Size{840, 35}}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
            show(f, size);
            const PipChrome chrome = PipChrome::forWindow(PipLayout::strip, size);
            int shown = 0;
            for (const LabelState* label : {&state.stripLineLabels[0], &state.stripLineLabels[1], &state.stripTagLabel,
                                            &state.stripMessageLabel}) {
                if (label->hidden || label->content().empty()) continue;
                ++shown;
                EXPECT_FALSE(overlaps(label->frame, chrome.close)) << label->content().string();
                EXPECT_FALSE(overlaps(label->frame, chrome.grip)) << label->content().string();
                EXPECT_GE(label->frame.width, 0);
            }
            EXPECT_GE(shown, f.rows.empty() ? 1 : 2);
        }
    }
}

}  // namespace
}  // namespace tabloom::test
