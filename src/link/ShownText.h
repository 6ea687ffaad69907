#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/TextUnits.h"

// How much of a peer's text the program keeps for its screens: the cut a
// text from a gateway or the account service passes where the value a page
// or the floating window shows is built, before a view breaks it into lines,
// measures or draws it, so that a hostile length costs the UI thread no more
// than the longest real text.
//
// What a screen shows at its largest: a page's column is at most 480 px wide
// and a card's text 452 of it; at the callout size (16 px) a line holds 28
// Chinese characters or about 50 letters. A paragraph of 512 characters is
// 11 to 19 such lines, as much as a card or banner can hold beside the page's
// own controls on a 1080-px screen (about 45 lines of 21 px); a line of 256
// is 6 to 10, more than any title or status line wraps to. The floating
// window shows less. These are also the limits the Dou Di Zhu wire sets a
// HUD's text and detail (in UTF-16 units, so at most 3 bytes a character),
// so no real message is cut.
namespace tabloom::ShownText {

// A HUD line, a title, a name, a status or error message.
constexpr std::size_t lineLimit = 256;
// A HUD detail, a guidance detail, an advice text.
constexpr std::size_t paragraphLimit = 512;
// The strip draws three card rows.
constexpr std::size_t rowLimit = 3;
// Bytes a kept character may hold on average: a Chinese character has 3, an
// emoji 4. A letter stacked with marks is drawn as one character but shaped
// mark by mark; more than this is no real text and only costs the layout.
constexpr std::size_t bytesPerCharacter = 4;

inline std::string cut(std::string_view text, std::size_t limit) {
    return TextUnits::shortened(text, limit, limit * bytesPerCharacter);
}
inline std::string line(std::string_view text) { return cut(text, lineLimit); }
inline std::string paragraph(std::string_view text) { return cut(text, paragraphLimit); }

}  // namespace tabloom::ShownText
