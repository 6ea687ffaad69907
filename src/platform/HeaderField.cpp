/*
 * Checks a header before it is sent. The name must be non-empty and made only of token characters.
 * The value must fit within kMaxHeaderValueBytes and hold no control character other than tab.
 */
#include "platform/HeaderField.h"

#include <algorithm>
#include <cstring>

namespace tabloom::plat {
namespace {

bool isTokenCharacter(unsigned char c) {
    // The c != 0 test is needed because strchr matches the string's terminating NUL, so a zero
    // byte would otherwise count as a token character.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool isControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

}  // namespace

bool isSendableHeader(std::string_view name, std::string_view value) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return isTokenCharacter(static_cast<unsigned char>(c)); }))
        return false;
    return value.size() <= kMaxHeaderValueBytes &&
           std::none_of(value.begin(), value.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); });
}

}  // namespace tabloom::plat
