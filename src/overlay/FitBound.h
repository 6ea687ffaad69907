#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "overlay/Geometry.h"

namespace tabloom {

// Whether a text could fit a room at a font size, told without measuring it
// again from one measure at another size. Advances and line heights grow in
// proportion to the font size, up to rounding that `slack` covers, all but a
// tab's, which jumps to a tab stop at a fixed distance; only where wrapped
// lines break changes from size to size. Each test is false only where the
// text cannot fit, so a scan that skips those sizes still picks the size a
// scan of every size picks, and measures only near that size.
namespace FitBound {

// Room for rounding and kerning between sizes, as a share of a measure.
inline constexpr double slack = 0.05;

// An unwrapped text: its box at `size`, from the box `measured` at
// `measuredAt` of its `scalingText`.
bool unwrappedCouldFit(Size measured, double measuredAt, double size, Size room);

// A text wrapped in its room: every line is at most the room's width and at
// least `lineHeight` high, and its lines hold all its characters. `ink` is
// the width at `measuredAt` of the text set on one line without its blanks
// and line breaks (which may hang at the end of a line), `paragraphs` the
// lines that hold any of it before wrapping.
bool wrappedCouldFit(double ink, std::size_t paragraphs, double measuredAt, double size, double lineHeight, Size room);

// Whether a character's advance grows with the font size.
bool widthFollowsSize(std::int32_t codePoint);
// The text without the characters whose advance does not grow with the font
// size: what is left does, and what was taken only adds width.
std::string scalingText(std::string_view text);
// The text without blanks and line breaks, to measure its ink.
std::string inkText(std::string_view text);
// How many of the text's own lines hold anything other than blanks.
std::size_t inkedParagraphs(std::string_view text);

}  // namespace FitBound
}  // namespace tabloom
