#pragma once

#include <string_view>
#include <vector>

namespace tabloom::ScreenWords {

// The words of the screens' texts that read badly split over two lines:
// names of things on the screens, of games, platforms and places, the
// advice's words and a few more. They hold whatever the dictionary does (a
// word it holds too may stay listed); a line still breaks between two of them.
const std::vector<std::string_view>& words();
// Those of words() that start with `character`: a scan tries each place once.
const std::vector<std::string_view>& startingWith(std::string_view character);

// What a count is counted in ("两处", "8 条", "第 1 个"), longer ones first.
const std::vector<std::string_view>& measures();

}  // namespace tabloom::ScreenWords
