/*
 * Builds the ddz card's styled body text one character at a time, colouring ♥ and ♦ red and
 * everything else in a base colour. It also builds the card's title from the frame's state, adding
 * the mode when there is one.
 */
#include "overlay/DdzText.h"

#include "core/TextUnits.h"
#include "overlay/OverlayColors.h"

namespace tabloom {

StyledText ddzAttributed(std::string_view text, double size, bool advice) {
    const Font font = Font::system(size, FontWeight::bold);
    const ParagraphStyle paragraph{TextAlignment::center, LineBreakMode::wordWrap};
    const Color base = advice ? OverlayColors::ddzAdviceText : Color::white(1);
    // The advice card's base text is dark and the other card's text is white, so each case gets a
    // red that contrasts with it: deep red on advice, light pink otherwise.
    const Color red = advice ? Color::rgb255(185, 28, 28) : Color::rgb255(255, 151, 151);
    StyledText styled;
    // Each unit that TextUnits yields is compared whole, so a suit sign counts as red only when it
    // stands as a unit of its own.
    for (std::string_view character : TextUnits::characters(text)) {
        bool redSuit = character == "♥" || character == "♦";
        styled.append(character, font, redSuit ? red : base, paragraph);
    }
    return styled;
}

std::string ddzTitleText(const HUDFrame& frame) {
    std::string title = frame.state == PipState::advice ? "AI 建议" : "云端监测";
    if (!frame.mode.empty()) title += " · " + frame.mode;
    return title;
}

}  // namespace tabloom
