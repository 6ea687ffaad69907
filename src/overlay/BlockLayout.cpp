/*
 * Lays out the block overlay on its 128 x 96 grid: a state dot, a mode label ending before the
 * window's controls, an info label filling the row to its left, and a main box with one of three
 * contents. A set pillColor gives an advice pill. Otherwise mainLines are tried unwrapped, then
 * wrapped. Otherwise mainText is wrapped with each middle dot as a line break. Each size search
 * passes largestFittingSize a top size, a floor test, a quick bound from FitBound and an exact
 * measured check.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "overlay/ContentLayout.h"
#include "overlay/FitBound.h"
#include "overlay/GridScale.h"
#include "overlay/OverlayViewState.h"
#include "overlay/PipChrome.h"
#include "overlay/TextMeasurer.h"
#include "overlay/TextPieces.h"

namespace tabloom {
namespace {

std::string joinedLines(const std::vector<std::string>& lines) {
    return TextPieces::joined(std::vector<std::string_view>(lines.begin(), lines.end()), "\n");
}

// Example: "a·b" becomes "a\nb".
std::string withDotsAsLineBreaks(const std::string& text) {
    return TextPieces::joined(TextPieces::splitKeepingEmpty(text, "\u00B7"), "\n");
}

void setWrappedMain(OverlayViewState& state, const std::string& text, double size, const Rect& box) {
    state.mainLabel.font = Font::system(size, state.mainWeight);
    // layoutWrapped lowers this afterwards when no size fits.
    state.mainLabel.numberOfLines = 0;
    state.mainLabel.alignment = TextAlignment::left;
    state.mainLabel.setText(text);
    state.mainLabel.frame = box;
}

void layoutPill(OverlayViewState& state, const TextMeasurer& measurer, const GridScale& g, const Rect& box) {
    const double s = g.s;
    // 10 grid units of padding on each side of the pill's text.
    const double available = box.width - 2 * 10 * s;
    const double top = 19 * s;
    // The width of the scaling text at the top size feeds the quick bound that unwrappedCouldFit
    // applies to each candidate; the exact test measures the real text on one line.
    const Size measured{measurer.lineWidth(FitBound::scalingText(state.mainText), Font::system(top, state.mainWeight)),
                        0};
    const double size = largestFittingSize(
                            top, [&](double candidate) { return candidate > 11 * s; },
                            [&](double candidate) {
                                return FitBound::unwrappedCouldFit(measured, top, candidate, {available, 0});
                            },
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
    // Example at s = 1: text 80 wide and a 14-high line give a pill 100 wide and 22 high, centred
    // vertically in the box. A radius of half the height rounds its ends.
    state.advicePill.frame = {box.x, box.midY() - height / 2, 20 * s + std::min(available, textWidth), height};
    state.advicePill.cornerRadius = height / 2;
    const Rect& pill = state.advicePill.frame;
    // The label sits inside the pill's horizontal padding and spans its full height, so centred
    // text lands in the middle.
    state.mainLabel.frame = {pill.x + 10 * s, pill.y, pill.width - 20 * s, pill.height};
}

// Mahjong lines set as they are, unwrapped; false when no size fits.
bool layoutLines(OverlayViewState& state, const TextMeasurer& measurer, const GridScale& g, const Rect& box,
                 const std::string& text) {
    const double s = g.s;
    // Lines may go down to 9 * s inclusive (>=), while layoutWrapped's floor test is strict (>).
    const double top = 15 * s;
    const Size measured = measurer.boundingBox(FitBound::scalingText(text), Font::system(top, state.mainWeight),
                                               TextMeasurer::unbounded);
    const auto size = largestFittingSize(
        top, [&](double candidate) { return candidate >= 9 * s; },
        [&](double candidate) { return FitBound::unwrappedCouldFit(measured, top, candidate, box.size()); },
        [&](double candidate) {
            Size need = measurer.boundingBox(text, Font::system(candidate, state.mainWeight), TextMeasurer::unbounded);
            // Sizes are rounded up before comparing, so a width of 110.2 fails a 110-wide box.
            return roundedUp(need.width) <= box.width && roundedUp(need.height) <= box.height;
        });
    // The caller then wraps the same lines instead.
    if (!size) return false;
    setWrappedMain(state, text, *size, box);
    return true;
}

void layoutWrapped(OverlayViewState& state, const TextMeasurer& measurer, const GridScale& g, const Rect& box,
                   const std::string& text) {
    const double s = g.s;
    const double top = 15 * s;
    // ink is the one-line width of the text's inked content at the top size, and paragraphs counts
    // its inked paragraphs. wrappedCouldFit combines them with each candidate's line height for
    // the quick bound.
    const double ink = measurer.lineWidth(FitBound::inkText(text), Font::system(top, state.mainWeight));
    const std::size_t paragraphs = FitBound::inkedParagraphs(text);
    const auto size = largestFittingSize(
        top, [&](double candidate) { return candidate > 9 * s; },
        [&](double candidate) {
            const double lineHeight = measurer.lineHeight(Font::system(candidate, state.mainWeight));
            return FitBound::wrappedCouldFit(ink, paragraphs, top, candidate, lineHeight, box.size());
        },
        [&](double candidate) {
            // The exact test wraps at the box width and requires both height and width to fit.
            Size need = measurer.boundingBox(text, Font::system(candidate, state.mainWeight), box.width);
            return roundedUp(need.height) <= box.height && roundedUp(need.width) <= box.width;
        });
    if (size) {
        setWrappedMain(state, text, *size, box);
        return;
    }
    // Nothing fits: the smallest size, cut after the last line the box holds
    // whole, so that the label ends that line with an ellipsis.
    setWrappedMain(state, text, 9 * s, box);
    const double lineHeight = measurer.lineHeight(state.mainLabel.font);
    // Example: a 61-high box and 11-high lines give floor(5.545) = 5 lines. The 1e-9 keeps an
    // exact multiple such as 55 / 11 from falling to 4. A zero line height gives 1, and the clamp
    // keeps the count in 1...1000.
    const double whole = lineHeight > 0 ? std::floor(box.height / lineHeight + 1e-9) : 1;
    state.mainLabel.numberOfLines = static_cast<int>(std::clamp(whole, 1.0, 1000.0));
}

}  // namespace

void layoutBlock(OverlayViewState& state, const TextMeasurer& measurer) {
    const Size bounds = state.bounds;
    // Below 20 points on either side nothing is touched, so the frames keep their previous values.
    if (bounds.width < 20 || bounds.height < 20) return;
    const GridScale g = GridScale::fit(bounds, 128, 96);
    const double s = g.s;

    state.dot.frame = g.rect(9, 12.5, 7, 7);
    // A radius of half the 7-unit side makes the dot a circle.
    state.dot.cornerRadius = 3.5 * s;

    // The row and the main box end before the window's own controls.
    const PipChrome chrome = PipChrome::forWindow(PipLayout::block, bounds);
    // clearRight gets the row's vertical span, grid y 8 to 24, and its natural right edge at grid
    // x 119.
    const double rowRight = chrome.clearRight(g.oy + 8 * s, g.oy + 24 * s, g.ox + 119 * s);
    state.modeLabel.font = Font::system(11 * s, FontWeight::semibold);
    const double modeWidth =
        std::min(64 * s, roundedUp(measurer.lineWidth(state.modeLabel.text(), state.modeLabel.font)));
    state.modeLabel.frame = {rowRight - modeWidth, g.oy + 8 * s, modeWidth, 16 * s};

    state.infoLabel.font = Font::system(12 * s, FontWeight::medium);
    const double infoX = g.ox + 21 * s;
    // The info label runs from grid x 21 to 5 units short of the mode label, never below zero
    // width.
    state.infoLabel.frame = {infoX, g.oy + 8 * s, std::max(0.0, state.modeLabel.frame.x - 5 * s - infoX), 16 * s};

    Rect box = g.rect(9, 27, 110, 61);
    // The box's width is cut where its vertical span meets the window's controls, never below 0.
    box.width = std::max(0.0, chrome.clearRight(box.minY(), box.maxY(), box.maxX()) - box.x);
    if (state.pillColor) {
        layoutPill(state, measurer, g, box);
        return;
    }
    if (!state.mainLines.empty()) {
        std::string lines = joinedLines(state.mainLines);
        // Lines that fit unwrapped win; otherwise they are wrapped like free text.
        if (!layoutLines(state, measurer, g, box, lines)) layoutWrapped(state, measurer, g, box, lines);
        return;
    }
    // Without lines, middle dots in mainText become line breaks before wrapping.
    layoutWrapped(state, measurer, g, box, withDotsAsLineBreaks(state.mainText));
}

}  // namespace tabloom
