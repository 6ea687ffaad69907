#pragma once

#include <string_view>
#include <vector>

namespace tabloom::ScreenWords {

// The words of the screens' texts that read badly split over two lines and
// that the dictionary parts: names of things on the screens, of games and
// places, and a few more. A line still breaks between two of them.
const std::vector<std::string_view>& words();

// What a count is counted in ("两处", "8 条", "第 1 个"), longer ones first.
const std::vector<std::string_view>& measures();

}  // namespace tabloom::ScreenWords
