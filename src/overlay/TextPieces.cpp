/*
 * Cuts and trims byte strings, mostly returning views into the input, so those results live only
 * as long as the text they came from. lineBreakAtStart finds a break at a byte offset by testing
 * the single-byte breaks and then the UTF-8 forms of the three wide ones; nonEmptyLines and
 * withLineBreaksAs both walk the text with it, and the trimming loops use it and lineBreakAtEnd at
 * the two ends.
 */
#include "overlay/TextPieces.h"

#include <array>

namespace tabloom::TextPieces {
namespace {

// Stored as UTF-8 byte sequences, so they match only in UTF-8 text.
constexpr std::array<std::string_view, 3> wideLineBreaks{"\u0085", "\u2028", "\u2029"};

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

bool isNarrowLineBreak(char c) { return c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Byte length of the line break that starts `text`, 0 when none does.
std::size_t lineBreakAtStart(std::string_view text) {
    if (text.empty()) return 0;
    if (isNarrowLineBreak(text.front())) return 1;
    for (std::string_view wide : wideLineBreaks)
        if (text.starts_with(wide)) return wide.size();
    return 0;
}

std::size_t lineBreakAtEnd(std::string_view text) {
    if (text.empty()) return 0;
    if (isNarrowLineBreak(text.back())) return 1;
    for (std::string_view wide : wideLineBreaks)
        if (text.ends_with(wide)) return wide.size();
    return 0;
}

}  // namespace

std::string_view trimmedBlanksAndTabs(std::string_view text) {
    while (!text.empty() && isBlankOrTab(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlankOrTab(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view trimmedBlanksTabsAndLineBreaks(std::string_view text) {
    // Blanks, tabs and breaks may mix in any order, so the loop repeats until the first character
    // is none of them.
    for (;;) {
        if (!text.empty() && isBlankOrTab(text.front())) {
            text.remove_prefix(1);
        } else if (std::size_t length = lineBreakAtStart(text)) {
            text.remove_prefix(length);
        } else {
            break;
        }
    }
    for (;;) {
        if (!text.empty() && isBlankOrTab(text.back())) {
            text.remove_suffix(1);
        } else if (std::size_t length = lineBreakAtEnd(text)) {
            text.remove_suffix(length);
        } else {
            break;
        }
    }
    return text;
}

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t length = lineBreakAtStart(text.substr(offset));
        if (length == 0) {
            ++offset;
            continue;
        }
        // A break right after another break, or at the very start, leaves offset equal to start
        // and adds nothing: "a\r\n\nb" gives just "a" and "b".
        if (offset > start) lines.push_back(text.substr(start, offset - start));
        offset += length;
        start = offset;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string_view> splitAtFirstBlank(std::string_view text) {
    // Only the space counts as a blank here; a tab stays inside the word.
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) return {text.substr(start)};
    std::vector<std::string_view> pieces{text.substr(start, end - start)};
    // A blank at the very end gives no second piece: "  x " yields just "x".
    if (end + 1 < text.size()) pieces.push_back(text.substr(end + 1));
    return pieces;
}

std::vector<std::string_view> splitKeepingEmpty(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(separator, start)) != std::string_view::npos;
         start = found + separator.size())
        pieces.push_back(text.substr(start, found - start));
    // The piece after the last separator is always added, so empty text gives one empty piece and
    // n separators give n + 1 pieces.
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string withLineBreaksAs(std::string_view text, std::string_view lineBreak) {
    std::string result;
    result.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t length = lineBreakAtStart(text.substr(offset));
        if (length == 0) {
            result += text[offset++];
            continue;
        }
        if (text.substr(offset, 2) == "\r\n") length = 2;
        result += lineBreak;
        offset += length;
    }
    return result;
}

std::string joined(const std::vector<std::string_view>& pieces, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) text += separator;
        text += pieces[i];
    }
    return text;
}

}  // namespace tabloom::TextPieces
