#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tabloom::LineBreaks {

// Drawn forms of texts that must not wrap inside a value or a name: a word
// joiner (U+2060) between characters and a no-break space for a blank. The
// joiners are for drawing only; what is stored, logged or compared keeps the
// plain text.

// The whole text as one run no line breaks inside.
std::string unbroken(std::string_view text);
// Each run between blanks unbroken: a line may break only at the blanks.
std::string brokenAtBlanks(std::string_view text);
// `text` with every occurrence of `word` unbroken.
std::string keepingWhole(std::string_view text, std::string_view word);
// `text` whose last two characters (punctuation after them aside) never
// part: its last line never holds a single character alone.
std::string withoutOrphan(std::string_view text);
// The names joined by " · ", each whole; a line may break only before a dot,
// so that a continued line starts with "· ".
std::string nameList(const std::vector<std::string>& names);
}  // namespace tabloom::LineBreaks
