#include <algorithm>
#include <cmath>
#include <string>

#include "overlay/ContentLayout.h"
#include "overlay/GridScale.h"
#include "overlay/OverlayViewState.h"
#include "overlay/TextMeasurer.h"
#include "overlay/TextPieces.h"

namespace tabloom {
namespace {

std::string joinedLines(const std::vector<std::string>& lines) {
    return TextPieces::joined(std::vector<std::string_view>(lines.begin(), lines.end()), "\n");
}

std::string withDotsAsLineBreaks(const std::string& text) {
    return TextPieces::joined(TextPieces::splitKeepingEmpty(text, "\u00B7"), "\n");
}

void setWrappedMain(OverlayViewState& state, const std::string& text, double size, const Rect& box) {
    state.mainLabel.font = Font::system(size, state.mainWeight);
    state.mainLabel.numberOfLines = 0;
    state.mainLabel.alignment = TextAlignment::left;
    state.mainLabel.setText(text);
    state.mainLabel.frame = box;
}

void layoutPill(OverlayViewState& state, const TextMeasurer& measurer, const GridScale& g, const Rect& box) {
    const double s = g.s;
    const double available = 110 * s - 2 * 10 * s;
    const double size = largestFittingSize(
                            19 * s, [&](double candidate) { return candidate > 11 * s; },
                            [&](double candidate) {
                                return measurer.lineWidth(state.mainText, Font::system(candidate, state.mainWeight)) <=
                                       available;
                            })
                            .value_or(11 * s);
    const Font font = Font::system(size, state.mainWeight);
    state.mainLabel.font = font;
    state.mainLabel.numberOfLines = 1;
    state.mainLabel.alignment = TextAlignment::center;
    state.mainLabel.setText(state.mainText);

    const double textWidth = roundedUp(measurer.lineWidth(state.mainText, font));
    const double height = roundedUp(8 * s + measurer.lineHeight(font));
    state.advicePill.frame = {box.x, box.midY() - height / 2, 20 * s + std::min(available, textWidth), height};
    state.advicePill.cornerRadius = height / 2;
    const Rect& pill = state.advicePill.frame;
    state.mainLabel.frame = {pill.x + 10 * s, pill.y, pill.width - 20 * s, pill.height};
}

// Mahjong lines set as they are, unwrapped; false when no size fits.
bool layoutLines(OverlayViewState& state, const TextMeasurer& measurer, const GridScale& g, const Rect& box,
                 const std::string& text) {
    const double s = g.s;
    const auto size = largestFittingSize(
        15 * s, [&](double candidate) { return candidate >= 9 * s; },
        [&](double candidate) {
            Size need = measurer.boundingBox(text, Font::system(candidate, state.mainWeight), TextMeasurer::unbounded);
            return roundedUp(need.width) <= 110 * s && roundedUp(need.height) <= 61 * s;
        });
    if (!size) return false;
    setWrappedMain(state, text, *size, box);
    return true;
}

void layoutWrapped(OverlayViewState& state, const TextMeasurer& measurer, const GridScale& g, const Rect& box,
                   const std::string& text) {
    const double s = g.s;
    const auto size = largestFittingSize(
        15 * s, [&](double candidate) { return candidate > 9 * s; },
        [&](double candidate) {
            Size need = measurer.boundingBox(text, Font::system(candidate, state.mainWeight), 110 * s);
            return roundedUp(need.height) <= 61 * s && roundedUp(need.width) <= 110 * s;
        });
    if (size) {
        setWrappedMain(state, text, *size, box);
        return;
    }
    // Nothing fits: the smallest size, cut after the last line the box holds
    // whole, so that the label ends that line with an ellipsis.
    setWrappedMain(state, text, 9 * s, box);
    const double lineHeight = measurer.lineHeight(state.mainLabel.font);
    const double whole = lineHeight > 0 ? std::floor(box.height / lineHeight + 1e-9) : 1;
    state.mainLabel.numberOfLines = static_cast<int>(std::clamp(whole, 1.0, 1000.0));
}

}  // namespace

void layoutBlock(OverlayViewState& state, const TextMeasurer& measurer) {
    const Size bounds = state.bounds;
    if (bounds.width < 20 || bounds.height < 20) return;
    const GridScale g = GridScale::fit(bounds, 128, 96);
    const double s = g.s;

    state.dot.frame = g.rect(9, 12.5, 7, 7);
    state.dot.cornerRadius = 3.5 * s;

    state.modeLabel.font = Font::system(11 * s, FontWeight::semibold);
    const double modeWidth =
        std::min(64 * s, roundedUp(measurer.lineWidth(state.modeLabel.text(), state.modeLabel.font)));
    state.modeLabel.frame = {g.ox + 119 * s - modeWidth, g.oy + 8 * s, modeWidth, 16 * s};

    state.infoLabel.font = Font::system(12 * s, FontWeight::medium);
    const double infoX = g.ox + 21 * s;
    state.infoLabel.frame = {infoX, g.oy + 8 * s, std::max(0.0, state.modeLabel.frame.x - 5 * s - infoX), 16 * s};

    const Rect box = g.rect(9, 27, 110, 61);
    if (state.pillColor) {
        layoutPill(state, measurer, g, box);
        return;
    }
    if (!state.mainLines.empty()) {
        std::string lines = joinedLines(state.mainLines);
        if (!layoutLines(state, measurer, g, box, lines)) layoutWrapped(state, measurer, g, box, lines);
        return;
    }
    layoutWrapped(state, measurer, g, box, withDotsAsLineBreaks(state.mainText));
}

}  // namespace tabloom
