#include <algorithm>

#include "overlay/ContentLayout.h"
#include "overlay/DdzText.h"
#include "overlay/GridScale.h"
#include "overlay/OverlayColors.h"
#include "overlay/OverlayViewState.h"
#include "overlay/TextMeasurer.h"

namespace tabloom {

void layoutDdz(OverlayViewState& state, const TextMeasurer& measurer) {
    const Size bounds = state.bounds;
    if (bounds.width < 20 || bounds.height < 15) return;
    const GridScale g = GridScale::fit(bounds, 128, 96);
    const double s = g.s;

    LabelState& title = state.ddzTitleLabel;
    title.font = Font::system(9 * s, FontWeight::bold);
    title.textColor = state.ddzAdvice ? OverlayColors::ddzAdviceTitle : OverlayColors::ddzIdleTitle;
    title.setText(state.ddzTitle);
    const double titleHeight = roundedUp(measurer.lineHeight(title.font));
    title.frame = {g.ox + 6 * s, g.oy + 4 * s, 116 * s, titleHeight};

    BoxState& card = state.ddzBody;
    const double cardY = g.oy + 4 * s + titleHeight + 3 * s;
    card.frame = {g.ox + 4 * s, cardY, 120 * s, std::max(1.0, g.oy + 96 * s - 4 * s - cardY)};
    card.cornerRadius = 8 * s;
    card.background = state.ddzAdvice ? OverlayColors::ddzAdviceBody : OverlayColors::ddzIdleBody;

    const double innerWidth = std::max(1.0, card.frame.width - 8 * s);
    const double innerHeight = std::max(1.0, card.frame.height - 4 * s);
    const double size = largestFittingSize(
                            16 * s, [&](double candidate) { return candidate > 8 * s; },
                            [&](double candidate) {
                                // At most two lines, and never taller than the card.
                                double limit = std::min(
                                    2 * measurer.lineHeight(Font::system(candidate, FontWeight::bold)) + 1, innerHeight);
                                StyledText text = ddzAttributed(state.ddzMain, candidate, state.ddzAdvice);
                                return roundedUp(measurer.boundingBox(text, innerWidth).height) <= limit;
                            })
                            .value_or(8 * s);
    state.ddzMainLabel.setAttributedText(ddzAttributed(state.ddzMain, size, state.ddzAdvice));
    state.ddzMainLabel.frame = {card.frame.x + 4 * s, card.frame.y + 2 * s, innerWidth, innerHeight};
}

}  // namespace tabloom
