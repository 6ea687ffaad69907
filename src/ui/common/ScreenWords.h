#pragma once

#include <string_view>
#include <vector>

namespace tabloom::ScreenWords {

// The words of the screens' texts that read badly split over two lines:
// names of things on the screens, places and the phrases the texts hold
// whole. A line still breaks between two of them.
const std::vector<std::string_view>& words();

// What a count is counted in ("两处", "8 条", "第 1 个"), longer ones first.
const std::vector<std::string_view>& measures();

}  // namespace tabloom::ScreenWords
