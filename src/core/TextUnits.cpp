/*
 * Measures, slices and transforms UTF-8 text by walking it with forEachCodePointBreak or
 * forEachCodePoint. The first reports each code point's offset and length and whether a character
 * starts there. The second gives the decoded code point, which is negative for invalid bytes. Each
 * callback returns whether to keep walking, which lets prefixEnd, shortened and isPunctuation stop
 * early.
 */
#include "core/TextUnits.h"

#include <utf8proc.h>

#include "core/CodePoints.h"

namespace tabloom::TextUnits {
namespace {

// What an outside text may cost per character kept, on average.
constexpr std::size_t bytesPerCharacter = 16;

// Byte offset where the character after the first `count` ones begins.
std::size_t prefixEnd(std::string_view text, std::size_t count) {
    std::size_t characters = 0;
    std::size_t end = 0;
    forEachCodePointBreak(text, [&](std::size_t offset, std::size_t length, bool breaks) {
        if (breaks) {
            // The walk stops at the break that would begin character count + 1, so end holds where
            // the count-th character ends; a count of 0 gives 0.
            if (characters == count) return false;
            ++characters;
        }
        end = offset + length;
        return true;
    });
    return end;
}

bool isWhiteSpace(utf8proc_int32_t codepoint) {
    if (codepoint < 0) return false;
    // Tab through carriage return and U+0085 count as spaces even though their category is a
    // control category.
    if ((codepoint >= 0x09 && codepoint <= 0x0D) || codepoint == 0x85) return true;
    switch (utf8proc_category(codepoint)) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::size_t characterCount(std::string_view text) {
    std::size_t characters = 0;
    forEachCodePointBreak(text, [&](std::size_t, std::size_t, bool breaks) {
        if (breaks) ++characters;
        return true;
    });
    return characters;
}

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    forEachCodePointBreak(text, [&](std::size_t offset, std::size_t, bool breaks) {
        // offset > start skips the break at offset 0, so a piece is pushed only when a later
        // character begins; the last piece is pushed after the walk.
        if (breaks && offset > start) {
            pieces.push_back(text.substr(start, offset - start));
            start = offset;
        }
        return true;
    });
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

std::string characterPrefix(std::string_view text, std::size_t count) {
    return std::string(text.substr(0, prefixEnd(text, count)));
}

std::string shortened(std::string_view text, std::size_t limit) {
    // With a limit of 10, the kept text may span at most 160 bytes.
    return shortened(text, limit, limit * bytesPerCharacter);
}

std::string shortened(std::string_view text, std::size_t limit, std::size_t maxBytes) {
    if (limit == 0) return {};
    std::size_t characters = 0;
    std::size_t keptEnd = 0;  // where the first `limit` - 1 characters end
    bool fits = true;
    forEachCodePointBreak(text, [&](std::size_t offset, std::size_t length, bool breaks) {
        if (breaks) {
            // keptEnd stops at the start of the limit-th character, that is after limit - 1
            // characters: with limit 3 on "abcd", keptEnd is 2 and the result is "ab…".
            if (characters < limit) keptEnd = offset;
            if (characters == limit) fits = false;
            ++characters;
        }
        // Going over the byte budget also ends the walk, so about maxBytes bytes at most are read
        // whatever the text's length.
        if (offset + length > maxBytes) fits = false;
        return fits;
    });
    if (fits) return std::string(text);
    return std::string(text.substr(0, keptEnd)) + "\u2026";
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    forEachCodePoint(text, [&](std::size_t, std::size_t, utf8proc_int32_t codepoint) {
        // Invalid bytes have a negative code point and count as one unit.
        units += codepoint >= 0x10000 ? 2 : 1;
        return true;
    });
    return units;
}

bool isValidUtf8(std::string_view text) {
    bool valid = true;
    forEachCodePoint(text, [&](std::size_t, std::size_t, utf8proc_int32_t codepoint) {
        valid = codepoint >= 0;
        return valid;
    });
    return valid;
}

std::string trimmed(std::string_view text) {
    // begin starts past the end to mark that nothing was found; an empty or all-space text leaves
    // begin >= end and returns empty, while invalid bytes count as kept text.
    std::size_t begin = text.size();
    std::size_t end = 0;
    forEachCodePoint(text, [&](std::size_t offset, std::size_t length, utf8proc_int32_t codepoint) {
        if (!isWhiteSpace(codepoint)) {
            if (begin == text.size()) begin = offset;
            end = offset + length;
        }
        return true;
    });
    if (begin >= end) return {};
    return std::string(text.substr(begin, end - begin));
}

bool isPunctuation(std::string_view character) {
    bool punctuation = false;
    forEachCodePoint(character, [&](std::size_t, std::size_t, utf8proc_int32_t codepoint) {
        if (codepoint >= 0) {
            const auto category = utf8proc_category(codepoint);
            punctuation = category >= UTF8PROC_CATEGORY_PC && category <= UTF8PROC_CATEGORY_PO;
        }
        // Returning false reads only the first code point; an invalid first byte leaves the result
        // false.
        return false;
    });
    return punctuation;
}

std::string uppercased(std::string_view text) {
    std::string out;
    forEachCodePoint(text, [&](std::size_t offset, std::size_t length, utf8proc_int32_t codepoint) {
        if (codepoint < 0) {
            out.append(text.substr(offset, length));
            return true;
        }
        utf8proc_uint8_t bytes[4];
        const auto written = utf8proc_encode_char(utf8proc_toupper(codepoint), bytes);
        out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(written));
        return true;
    });
    return out;
}

}  // namespace tabloom::TextUnits
