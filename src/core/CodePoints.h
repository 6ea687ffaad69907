#pragma once

#include <utf8proc.h>

#include <cstddef>
#include <string_view>

namespace tabloom {

// Calls visit(offset, length, codepoint) for each code point of UTF-8 `text`
// until it returns false; an invalid byte comes as a code point of -1 and length 1.
template <typename Visit>
void forEachCodePoint(std::string_view text, Visit visit) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        utf8proc_int32_t codepoint = -1;
        auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                       static_cast<utf8proc_ssize_t>(text.size() - offset), &codepoint);
        if (length < 1) {
            length = 1;
            codepoint = -1;
        }
        if (!visit(offset, static_cast<std::size_t>(length), codepoint)) return;
        offset += static_cast<std::size_t>(length);
    }
}

// Calls visit(offset, length, startsCharacter) for each code point, where
// a character is an extended grapheme cluster; an invalid byte always stands
// alone as a character.
template <typename Visit>
void forEachCodePointBreak(std::string_view text, Visit visit) {
    utf8proc_int32_t previous = -1;
    utf8proc_int32_t state = 0;
    forEachCodePoint(text, [&](std::size_t offset, std::size_t length, utf8proc_int32_t codepoint) {
        bool breaks = previous < 0 || codepoint < 0 || utf8proc_grapheme_break_stateful(previous, codepoint, &state);
        if (codepoint < 0) state = 0;
        previous = codepoint;
        return visit(offset, length, breaks);
    });
}

}  // namespace tabloom
