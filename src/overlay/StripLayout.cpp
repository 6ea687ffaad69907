/*
 * Lays out the strip-shaped window's content: a tint bar at the left, then a column holding either
 * one message label or one or two lines of card segments with a tag at the right. layoutStrip
 * fixes the grid scale and the column, then picks the message path when there are no rows. Each
 * path tries stepped font sizes from large to small, measured through the TextMeasurer, and keeps
 * the first that fits, else falls back to a fixed smallest size. Labels a path does not use are
 * hidden, so the two paths never show together.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "overlay/ContentLayout.h"
#include "overlay/GridScale.h"
#include "overlay/OverlayColors.h"
#include "overlay/OverlayViewState.h"
#include "overlay/PipChrome.h"
#include "overlay/StripText.h"
#include "overlay/TextMeasurer.h"

namespace tabloom {
namespace {

// A horizontal band of the strip in window points: its left edge and its width.
struct Column {
    double x;
    double width;
};

void layoutMessage(OverlayViewState& state, const TextMeasurer& measurer, const GridScale& g, Column column) {
    const double s = g.s;
    // The row labels and the tag belong to the other path; hiding them keeps a layout from an
    // earlier frame from showing beside the message.
    for (LabelState& label : state.stripLineLabels) label.hidden = true;
    state.stripTagLabel.hidden = true;
    LabelState& message = state.stripMessageLabel;
    message.hidden = false;
    // Every font of the message is proportional to its size: build it once.
    const StyledText unit = stripMessage(state.stripHeadline, state.stripDetail, 1);
    // First choice is the whole message on one line, at the largest stepped size from 17.5 down to
    // 13 whose measured width, rounded up, fits the column.
    for (int step = 0; stepDown(17.5, step) >= 13; ++step) {
        StyledText text = unit.withFontsScaled(stepDown(17.5, step) * s);
        if (roundedUp(measurer.size(text).width) <= column.width) {
            message.numberOfLines = 1;
            message.setAttributedText(std::move(text));
            message.frame = {column.x, g.oy, column.width, 35 * s};
            return;
        }
    }
    // A reason is read whole: in as many lines as the strip holds, smaller until it does.
    for (int step = 0; state.showsReason && stepDown(12, step) >= 4; ++step) {
        StyledText text = unit.withFontsScaled(stepDown(12, step) * s);
        // Wrapped at the column width, the text's box must fit the strip's 35 units of height;
        // numberOfLines 0 lets the label take as many lines as that needs.
        if (roundedUp(measurer.boundingBox(text, column.width).height) <= 35 * s) {
            message.numberOfLines = 0;
            message.setAttributedText(std::move(text));
            message.frame = {column.x, g.oy, column.width, 35 * s};
            return;
        }
    }
    // Reached without a reason, or when even the smallest wrapped size overflows: two truncating
    // lines at 12, framed 1.5 units lower and 3 units shorter, so 1.5 + 32 + 1.5 fills the 35-unit
    // strip.
    message.numberOfLines = 2;
    message.setAttributedText(unit.withFontsScaled(12 * s));
    message.frame = {column.x, g.oy + 1.5 * s, column.width, 32 * s};
}

void layoutRows(OverlayViewState& state, const TextMeasurer& measurer, const GridScale& g, Column column) {
    const double s = g.s;
    state.stripMessageLabel.hidden = true;

    LabelState& tag = state.stripTagLabel;
    // The tag shows the detail, or the headline when there is no detail; an empty tag takes no
    // width and is hidden.
    tag.setText(state.stripDetail.empty() ? state.stripHeadline : state.stripDetail);
    tag.font = Font::system(9 * s, FontWeight::semibold);
    tag.textColor = OverlayColors::infoGray;
    const double tagWidth = tag.text().empty() ? 0 : roundedUp(measurer.lineWidth(tag.text(), tag.font));
    tag.hidden = tag.text().empty();

    const std::vector<StripSegment> segments = stripSegments(state.stripRows);
    // Row lines give up the tag's width plus a 5-unit gap, so the tag sits flush with the column's
    // right edge.
    const double lineWidth = tagWidth > 0 ? column.width - (5 * s + tagWidth) : column.width;
    auto fits = [&](const StyledText& line) { return roundedUp(measurer.size(line).width) <= lineWidth; };
    LabelState& first = state.stripLineLabels[0];
    LabelState& second = state.stripLineLabels[1];

    // Every font of a line is proportional to its size: build each line once.
    const StyledText unitLine = stripLine(segments, 1);
    // One line of all segments, from 20 down to 14, is preferred; it takes the strip's full height
    // and the second label is hidden.
    for (int step = 0; stepDown(20, step) >= 14; ++step) {
        StyledText line = unitLine.withFontsScaled(stepDown(20, step) * s);
        if (fits(line)) {
            first.hidden = false;
            first.setAttributedText(std::move(line));
            second.hidden = true;
            first.frame = {column.x, g.oy, lineWidth, 35 * s};
            tag.frame = {column.x + column.width - tagWidth, g.oy, tagWidth, 35 * s};
            return;
        }
    }

    // Otherwise the first two segments go on the top line and the rest, any discard segment
    // included, on the bottom: three rows and a discard make four segments, split two and two.
    const std::size_t split = std::min<std::size_t>(2, segments.size());
    const std::vector<StripSegment> top(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(split));
    const std::vector<StripSegment> bottom(segments.begin() + static_cast<std::ptrdiff_t>(split), segments.end());
    const StyledText unitTop = stripLine(top, 1);
    const StyledText unitBottom = stripLine(bottom, 1);
    // Stays 10.5 when no stepped size fits both lines, so the smallest is set even if a line
    // overflows; both lines always share one size.
    double size = 10.5;
    for (int step = 0; stepDown(14, step) >= 10.5; ++step) {
        double candidate = stepDown(14, step);
        if (fits(unitTop.withFontsScaled(candidate * s)) && fits(unitBottom.withFontsScaled(candidate * s))) {
            size = candidate;
            break;
        }
    }
    first.hidden = false;
    second.hidden = false;
    first.setAttributedText(unitTop.withFontsScaled(size * s));
    second.setAttributedText(unitBottom.withFontsScaled(size * s));
    // Each line takes half the strip's 35 units, and the tag lines up with the top one.
    first.frame = {column.x, g.oy, lineWidth, 17.5 * s};
    second.frame = {column.x, g.oy + 17.5 * s, lineWidth, 17.5 * s};
    tag.frame = {column.x + column.width - tagWidth, g.oy, tagWidth, 17.5 * s};
}

}  // namespace

void layoutStrip(OverlayViewState& state, const TextMeasurer& measurer) {
    const Size bounds = state.bounds;
    // A window this small leaves the state as it was.
    if (bounds.width < 20 || bounds.height < 6) return;
    const GridScale g = GridScale::fit(bounds, 420, 35);
    const double s = g.s;

    state.stripBar.background = state.stripTint;
    state.stripBar.frame = g.rect(5, 6, 3, 23);
    state.stripBar.cornerRadius = 1.5 * s;

    // The grid less 12 on the left and 6 on the right, ending before the
    // window's own controls, which share the strip's height.
    const double left = g.ox + 12 * s;
    // The max keeps the column's width at zero, never negative, when the edge clearRight returns
    // lies left of the column's start.
    const double right = PipChrome::forWindow(PipLayout::strip, bounds).clearRight(g.oy, g.oy + 35 * s, left + 402 * s);
    const Column column{left, std::max(0.0, right - left)};
    if (state.stripRows.empty())
        layoutMessage(state, measurer, g, column);
    else
        layoutRows(state, measurer, g, column);
}

}  // namespace tabloom
