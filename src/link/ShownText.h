#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/TextUnits.h"

// How much of a gateway's text the program keeps for its screens. The
// floating window shows a few dozen characters and a banner a few lines;
// the limits are those the Dou Di Zhu wire allows a HUD's text and detail,
// so that no real message is cut, while a hostile one costs the text layout
// no more than a real one.
namespace tabloom::ShownText {

// A HUD line, a title, a status or error message.
constexpr std::size_t lineLimit = 256;
// A HUD detail, a guidance detail, an advice text.
constexpr std::size_t paragraphLimit = 512;
// The strip draws three card rows.
constexpr std::size_t rowLimit = 3;

inline std::string line(std::string_view text) { return TextUnits::shortened(text, lineLimit); }
inline std::string paragraph(std::string_view text) { return TextUnits::shortened(text, paragraphLimit); }

}  // namespace tabloom::ShownText
