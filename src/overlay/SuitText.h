#pragma once

#include <string_view>

#include "overlay/StyledText.h"

namespace tabloom {

// The text in `font`, each blank-separated piece coloured by the first suit
// it holds (♥ ♦ ♣ ♠), else in `base`. The characters stay exactly the text.
StyledText suitAttributed(std::string_view text, const Font& font, const Color& base);

}  // namespace tabloom
