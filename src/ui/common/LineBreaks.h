#pragma once

#include <cstddef>
#include <initializer_list>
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
// A sentence as a wrapping text draws it: each of `words` whole (the words
// a line was seen to split) and no character alone on its last line.
std::string sentence(std::string_view text, std::initializer_list<std::string_view> words = {});
// Where a line of the plain `text` must not break, as byte offsets of the
// characters a line may not start with: inside a 「…」 quoted name, inside a
// count and what it counts ("第 1 个", "两处", "倍率 2–8") and inside a
// Chinese word (the screens' words whatever the dictionary does, and the
// dictionary's).
std::vector<std::size_t> heldBreaks(std::string_view text);
// A wrapping text as drawn: the joiners it has, the breaks heldBreaks()
// holds joined too, and no character alone on its last line.
std::string wrapped(std::string_view text);
// The text as read, copied or compared: without the joiners and no-break
// spaces added for drawing.
std::string plain(std::string_view text);
// The names joined by " · ", each whole; a line may break only before a dot,
// so that a continued line starts with "· ".
std::string nameList(const std::vector<std::string>& names);
}  // namespace tabloom::LineBreaks
