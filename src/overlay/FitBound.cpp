#include "overlay/FitBound.h"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>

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

// Calls `visit(codepoint, bytes)` for each character; bytes that are not
// UTF-8 count as characters of their own that are neither blank nor break.
template <class Visit>
void forEachCharacter(std::string_view text, Visit visit) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        utf8proc_int32_t c = -1;
        const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                             static_cast<utf8proc_ssize_t>(text.size() - offset), &c);
        const std::size_t taken = length < 1 ? 1 : static_cast<std::size_t>(length);
        visit(length < 1 ? -1 : c, text.substr(offset, taken));
        offset += taken;
    }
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

std::string inkText(std::string_view text) {
    std::string ink;
    ink.reserve(text.size());
    forEachCharacter(text, [&](utf8proc_int32_t c, std::string_view bytes) {
        if (c < 0 || !isBlankOrBreak(c)) ink += bytes;
    });
    return ink;
}

std::size_t inkedParagraphs(std::string_view text) {
    std::size_t count = 0;
    bool inked = false;
    forEachCharacter(text, [&](utf8proc_int32_t c, std::string_view) {
        if (c >= 0 && isBreak(c)) {
            count += inked;
            inked = false;
        } else if (c < 0 || !isBlankOrBreak(c)) {
            inked = true;
        }
    });
    return count + inked;
}

}  // namespace tabloom::FitBound
