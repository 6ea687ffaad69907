#pragma once

#include <string>
#include <string_view>

#include "overlay/HUDFrame.h"
#include "overlay/StyledText.h"

namespace tabloom {

// The Dou Di Zhu card's text: bold, centred, wrapped by word, red suits.
StyledText ddzAttributed(std::string_view text, double size, bool advice);
// "AI 建议" or "云端监测", then " · " and the mode when there is one.
std::string ddzTitleText(const HUDFrame& frame);

}  // namespace tabloom
