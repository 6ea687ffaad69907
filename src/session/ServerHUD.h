#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "link/GatewayMessage.h"
#include "overlay/HUDFrame.h"
#include "overlay/PipState.h"

namespace tabloom {

// The overlay state a gateway HUD names: its exact raw value, "blocked" as
// occluded and "error" as out; nullopt for anything else.
std::optional<PipState> serverHUDState(std::string_view raw);

// The overlay frame of a gateway HUD on `platform`: pineapple platforms keep
// the headline and rows, mahjong shows its main line as the headline and no
// detail, the others show the HUD as it came.
HUDFrame serverFrame(const HUDEvent& event, const std::string& platform, PipState state);

}  // namespace tabloom
