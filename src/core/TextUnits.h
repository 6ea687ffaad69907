#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tabloom::TextUnits {

// Counting and cutting UTF-8 text the way a user sees it. "Characters" are
// extended grapheme clusters; a byte that is not valid UTF-8 counts as one
// character of its own.

std::size_t characterCount(std::string_view text);
// The text cut into its characters, in order.
std::vector<std::string_view> characters(std::string_view text);
// The first `count` characters, or the whole text when it is shorter.
std::string characterPrefix(std::string_view text, std::size_t count);
// The text when it has at most `limit` characters, else its first
// `limit` - 1 characters and "…". Whole characters only; the kept ones also
// stay within `maxBytes` (by default 16 bytes a character), so that one
// character stacked with thousands of marks cannot pass. Reads no further
// than that: the cost does not grow with the text.
std::string shortened(std::string_view text, std::size_t limit);
std::string shortened(std::string_view text, std::size_t limit, std::size_t maxBytes);
// UTF-16 code units: two for a code point outside the basic plane.
std::size_t utf16Length(std::string_view text);
bool isValidUtf8(std::string_view text);
// Without white space and line breaks (Unicode White_Space) at both ends.
std::string trimmed(std::string_view text);
// Whether the character opens with a Unicode punctuation mark (a comma, a
// full stop, a bracket, a quote...).
bool isPunctuation(std::string_view character);
// Each code point in its upper case, where it has one; invalid bytes stay.
std::string uppercased(std::string_view text);

}  // namespace tabloom::TextUnits
