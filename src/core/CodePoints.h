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

}  // namespace tabloom
