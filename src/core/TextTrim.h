#pragma once

#include <string>
#include <string_view>

namespace tabloom {

// Removes white space and line breaks at both ends: ASCII blanks and control
// breaks, U+0085, and every Unicode space and line/paragraph separator.
std::string trimWhitespaceAndNewlines(std::string_view text);

}  // namespace tabloom
