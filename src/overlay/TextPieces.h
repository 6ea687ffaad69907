#pragma once

#include <string>
#include <string_view>
#include <vector>

// Cutting and trimming of plain text for the overlay's text rules. A blank is
// the space character alone; a line break is any of \n, \r, \v, \f, U+0085,
// U+2028 and U+2029.
namespace tabloom::TextPieces {

std::string_view trimmedBlanksAndTabs(std::string_view text);
std::string_view trimmedBlanksTabsAndLineBreaks(std::string_view text);

// The lines of the text, empty lines skipped; lines are not trimmed.
std::vector<std::string_view> nonEmptyLines(std::string_view text);

// At most two pieces: the first word after any leading blanks, then
// everything after the blank that ends it (which may start with blanks).
// Empty pieces are left out.
std::vector<std::string_view> splitAtFirstBlank(std::string_view text);

// Every piece between separators, empty pieces kept.
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, std::string_view separator);

// The text with each line break replaced by `lineBreak`; CR LF is one break.
std::string withLineBreaksAs(std::string_view text, std::string_view lineBreak);

std::string joined(const std::vector<std::string_view>& pieces, std::string_view separator);

}  // namespace tabloom::TextPieces
