#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/default/GameCards.h"

namespace tabloom {

struct PipGuideStep {
    std::string title;
    std::string detail;
    // The pinch step ends in a chip that follows the window's size; the
    // last step in the button that finishes the guide.
    bool pinch = false;
};

// What one first-use guide card of the game page says.
struct PipGuideContent {
    std::string title;
    std::vector<PipGuideStep> steps;
    std::string footer;
};

PipGuideContent pipGuideContent(PipGuideCard card);

// A step or guide text as drawn: the words lines were seen to split whole,
// and no character alone on the last line.
std::string drawnStepText(std::string_view text);

}  // namespace tabloom
