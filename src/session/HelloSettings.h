#pragma once

#include <string>

#include "core/AaSquidSettings.h"
#include "core/AdviceModelSetting.h"
#include "core/PineappleSettings.h"
#include "core/SquidManualSettings.h"
#include "link/HelloContext.h"

namespace tabloom {

// The user's choices that travel in a general gateway session's hello.
struct HelloChoices {
    SquidManualSettings squidManual;
    AaSquidSettings aaSquid;
    AdviceModelSetting selectedAdviceModel = AdviceModelSetting::vesko;
    PineappleSettings pineappleSettings;
};

// The hello's settings for `platform`: the Squid multipliers of "wpk" (always)
// and "aa" (when a table is set), the advice model off the pineapple
// platforms, the pineapple fields on them, and nothing at all for mahjong.
GatewaySettings helloSettings(const std::string& platform, const HelloChoices& choices);

}  // namespace tabloom
