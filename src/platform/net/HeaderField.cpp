/*
 * Checks bytes that are about to become HTTP header fields. A name must be a non-empty run of
 * token characters. A value must fit within kMaxHeaderValueBytes and hold no control character
 * other than tab, so no CR or LF can start a line of its own.
 */
#include "platform/net/HeaderField.h"

#include <algorithm>
#include <cstring>

namespace tabloom::plat {
namespace {

bool isTokenCharacter(unsigned char c) {
    // The c != 0 test is needed because strchr also matches the string's terminating NUL, which
    // would make a zero byte count as a token character.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

}  // namespace

bool hasControlCharacter(std::string_view text, bool tabAllowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Header values pass tabAllowed as true, so a tab inside a value is accepted while CR, LF,
        // NUL and DEL are not.
        if ((c < 0x20 && !(tabAllowed && c == '\t')) || c == 0x7f) return true;
        // U+0080 to U+009F are 0xC2 0x80 to 0xC2 0x9F.
        if (c == 0xc2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) return true;
        }
    }
    return false;
}

bool isSendableHeader(std::string_view name, std::string_view value) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return isTokenCharacter(static_cast<unsigned char>(c)); }))
        return false;
    return value.size() <= kMaxHeaderValueBytes && !hasControlCharacter(value, true);
}

}  // namespace tabloom::plat
