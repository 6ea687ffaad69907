#include "OverlayFixture.h"

#include "overlay/DdzText.h"
#include "overlay/OverlayColors.h"

namespace tabloom::test {
namespace {

class DdzLayoutTest : public OverlayFixture {
protected:
    DdzLayoutTest() { state.setLayoutMode(PipLayout::ddz); }
};

TEST_F(DdzLayoutTest, TitleAndCardAtTheGridSize) {
    show(frame("等待"), {128, 96});
    // Title line height 11.25 rounds up to 12; the card starts 3 below it and ends 4 above the bottom.
    // Both end 2 before the cross at 108.
    EXPECT_EQ(state.ddzTitleLabel.frame, (Rect{6, 4, 100, 12}));
    EXPECT_EQ(state.ddzTitleLabel.font, Font::system(9, FontWeight::bold));
    EXPECT_EQ(state.ddzTitleLabel.textColor, OverlayColors::ddzIdleTitle);
    EXPECT_EQ(state.ddzBody.frame, (Rect{4, 19, 102, 73}));
    EXPECT_EQ(state.ddzBody.cornerRadius, 8);
    EXPECT_EQ(state.ddzBody.background, OverlayColors::ddzIdleBody);
    EXPECT_EQ(state.ddzMainLabel.frame, (Rect{8, 21, 94, 69}));
    EXPECT_EQ(state.ddzMainLabel.content(), ddzAttributed("等待", 16, false));
}

TEST_F(DdzLayoutTest, MainTextFitsTwoLines) {
    struct Case {
        int characters;
        double size;
    } cases[] = {
        {5, 16},   // one line of 80 in 94
        {20, 9},   // ten a line at 9: two lines of 11.25, under 23.5
        {100, 8},  // never: the floor
    };
    for (const Case& c : cases) {
        show(frame(wide(c.characters), PipState::advice), {128, 96});
        EXPECT_EQ(state.ddzMainLabel.content(), ddzAttributed(wide(c.characters), c.size, true)) << c.characters;
    }
    EXPECT_EQ(state.ddzBody.background, OverlayColors::ddzAdviceBody);
    EXPECT_EQ(state.ddzTitleLabel.textColor, OverlayColors::ddzAdviceTitle);
}

TEST_F(DdzLayoutTest, ScaledAndCentred) {
    show(frame("等待"), {512, 192});
    // s = 2, ox = 128: title 18 bold, line height 22.5 rounds to 23.
    EXPECT_EQ(state.ddzTitleLabel.frame, (Rect{140, 8, 232, 23}));
    EXPECT_EQ(state.ddzBody.frame, (Rect{136, 8 + 23 + 6, 240, 192 - 8 - 37}));
}

}  // namespace
}  // namespace tabloom::test
