#include "core/TextTrim.h"

#include <utf8proc.h>

namespace tabloom {
namespace {

bool isWhitespaceOrNewline(utf8proc_int32_t c) {
    if (c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85) return true;
    auto category = utf8proc_category(c);
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

// Length in bytes of the code point at `at`, and the code point; an invalid
// sequence counts as one byte that is not white space.
std::pair<std::size_t, utf8proc_int32_t> codePointAt(std::string_view text, std::size_t at) {
    utf8proc_int32_t c = -1;
    auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                   static_cast<utf8proc_ssize_t>(text.size() - at), &c);
    if (length <= 0) return {1, -1};
    return {static_cast<std::size_t>(length), c};
}

}  // namespace

std::string trimWhitespaceAndNewlines(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto [length, c] = codePointAt(text, begin);
        if (c < 0 || !isWhitespaceOrNewline(c)) break;
        begin += length;
    }
    // Walk forward over the rest, remembering where the last non-space ends.
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        auto [length, c] = codePointAt(text, at);
        at += length;
        if (c < 0 || !isWhitespaceOrNewline(c)) end = at;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace tabloom
