/*
 * Lays out the ddz overlay on the 128 x 96 grid: a bold title at the top, then a rounded card down
 * to 4 units above the grid's bottom. The styled main text sits inside the card, inset 4 units
 * horizontally and 2 vertically. Title and card colours follow ddzAdvice. The main size is
 * searched from 16 * s down, with a quick FitBound estimate before each exact measurement. The
 * height is held to two lines unless a reason is shown.
 */
#include <algorithm>
#include <string>

#include "overlay/ContentLayout.h"
#include "overlay/DdzText.h"
#include "overlay/FitBound.h"
#include "overlay/GridScale.h"
#include "overlay/OverlayColors.h"
#include "overlay/OverlayViewState.h"
#include "overlay/PipChrome.h"
#include "overlay/TextMeasurer.h"

namespace tabloom {

void layoutDdz(OverlayViewState& state, const TextMeasurer& measurer) {
    const Size bounds = state.bounds;
    // Bounds under 20 wide or 15 high leave every frame untouched.
    if (bounds.width < 20 || bounds.height < 15) return;
    const GridScale g = GridScale::fit(bounds, 128, 96);
    const double s = g.s;

    // The title and the card end before the window's own controls.
    const PipChrome chrome = PipChrome::forWindow(PipLayout::ddz, bounds);
    LabelState& title = state.ddzTitleLabel;
    title.font = Font::system(9 * s, FontWeight::bold);
    title.textColor = state.ddzAdvice ? OverlayColors::ddzAdviceTitle : OverlayColors::ddzIdleTitle;
    title.setText(state.ddzTitle);
    const double titleHeight = roundedUp(measurer.lineHeight(title.font));
    const double titleX = g.ox + 6 * s;
    const double titleY = g.oy + 4 * s;
    // clearRight gets the title's vertical span and its natural right edge at grid x 122 (6 +
    // 116).
    const double titleRight = chrome.clearRight(titleY, titleY + titleHeight, titleX + 116 * s);
    title.frame = {titleX, titleY, std::max(0.0, titleRight - titleX), titleHeight};

    BoxState& card = state.ddzBody;
    const double cardX = g.ox + 4 * s;
    const double cardY = titleY + titleHeight + 3 * s;
    // The card starts 3 units below the title. The max keeps it at least 1 point high, and the
    // width below at least 1, so the inner sizes stay positive.
    const double cardHeight = std::max(1.0, g.oy + 96 * s - 4 * s - cardY);
    const double cardRight = chrome.clearRight(cardY, cardY + cardHeight, cardX + 120 * s);
    card.frame = {cardX, cardY, std::max(1.0, cardRight - cardX), cardHeight};
    card.cornerRadius = 8 * s;
    card.background = state.ddzAdvice ? OverlayColors::ddzAdviceBody : OverlayColors::ddzIdleBody;

    const double innerWidth = std::max(1.0, card.frame.width - 8 * s);
    const double innerHeight = std::max(1.0, card.frame.height - 4 * s);
    const double top = 16 * s;
    const std::string ink = FitBound::inkText(state.ddzMain);
    // Empty ink skips measuring and gives 0. The width is of the styled text at the top size, so
    // the quick bound uses the same attributes as the exact check.
    const double inkWidth = ink.empty() ? 0 : measurer.size(ddzAttributed(ink, top, state.ddzAdvice)).width;
    const std::size_t paragraphs = FitBound::inkedParagraphs(state.ddzMain);
    // At most two lines, and never taller than the card; a reason as many lines as the card holds.
    const auto limit = [&](double lineHeight) {
        // The + 1 is a point of slack over two lines: 12-high lines give 25, capped by
        // innerHeight.
        return state.showsReason ? innerHeight : std::min(2 * lineHeight + 1, innerHeight);
    };
    const double size = largestFittingSize(
                            top, [&](double candidate) { return candidate > 8 * s; },
                            [&](double candidate) {
                                double lineHeight = measurer.lineHeight(Font::system(candidate, FontWeight::bold));
                                return FitBound::wrappedCouldFit(inkWidth, paragraphs, top, candidate, lineHeight,
                                                                 {innerWidth, limit(lineHeight)});
                            },
                            [&](double candidate) {
                                double lineHeight = measurer.lineHeight(Font::system(candidate, FontWeight::bold));
                                StyledText text = ddzAttributed(state.ddzMain, candidate, state.ddzAdvice);
                                return roundedUp(measurer.boundingBox(text, innerWidth).height) <= limit(lineHeight);
                            })
                            .value_or(8 * s);
    // Matches the limit: 2 cuts advice at two lines, and 0 lets a reason take as many lines as the
    // card holds.
    state.ddzMainLabel.numberOfLines = state.showsReason ? 0 : 2;
    state.ddzMainLabel.setAttributedText(ddzAttributed(state.ddzMain, size, state.ddzAdvice));
    state.ddzMainLabel.frame = {card.frame.x + 4 * s, card.frame.y + 2 * s, innerWidth, innerHeight};
}

}  // namespace tabloom
