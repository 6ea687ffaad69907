#include "overlay/FitBound.h"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>

#include "core/CodePoints.h"

namespace tabloom::FitBound {
namespace {

// A measure is rounded up to whole points, and a text system may set a font
// at a whole pixel size near the one asked: take a point off the measure,
// count the font a point larger where measured and a point smaller here.
double scaledDown(double measured, double measuredAt, double size) {
    return std::max(0.0, measured - 1) * std::max(0.0, size - 1) / (measuredAt + 1) * (1 - slack);
}

// Blanks and line breaks: what a text system may hang at a line's end or
// turn into a line's end, and so need not fill a wrapped line.
bool isBlankOrBreak(utf8proc_int32_t c) {
    if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85) return true;
    const utf8proc_category_t category = utf8proc_category(c);
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

bool isBreak(utf8proc_int32_t c) {
    return c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

bool unwrappedCouldFit(Size measured, double measuredAt, double size, Size room) {
    return scaledDown(measured.width, measuredAt, size) <= room.width &&
           scaledDown(measured.height, measuredAt, size) <= room.height;
}

bool wrappedCouldFit(double ink, std::size_t paragraphs, double measuredAt, double size, double lineHeight, Size room) {
    if (room.width <= 0) return ink <= 0;
    const double least = std::ceil(scaledDown(ink, measuredAt, size) / room.width);
    const double lines = std::max(least, static_cast<double>(paragraphs));
    return lines * lineHeight * (1 - slack) <= room.height;
}

bool widthFollowsSize(std::int32_t codePoint) { return codePoint != '\t'; }

std::string scalingText(std::string_view text) {
    std::string scaling;
    scaling.reserve(text.size());
    forEachCodePoint(text, [&](std::size_t offset, std::size_t length, utf8proc_int32_t c) {
        if (widthFollowsSize(c)) scaling += text.substr(offset, length);
        return true;
    });
    return scaling;
}

std::string inkText(std::string_view text) {
    std::string ink;
    ink.reserve(text.size());
    forEachCodePoint(text, [&](std::size_t offset, std::size_t length, utf8proc_int32_t c) {
        if (c < 0 || !isBlankOrBreak(c)) ink += text.substr(offset, length);
        return true;
    });
    return ink;
}

std::size_t inkedParagraphs(std::string_view text) {
    std::size_t count = 0;
    bool inked = false;
    forEachCodePoint(text, [&](std::size_t, std::size_t, utf8proc_int32_t c) {
        if (c >= 0 && isBreak(c)) {
            count += inked;
            inked = false;
        } else if (c < 0 || !isBlankOrBreak(c)) {
            inked = true;
        }
        return true;
    });
    return count + inked;
}

}  // namespace tabloom::FitBound
