/*
 * Builds the settings map sent in a general gateway session's hello from the user's choices,
 * chosen per platform. Mahjong platforms get an empty map.
 */
#include "session/HelloSettings.h"

#include "core/AppSettings.h"
#include "core/GameCatalog.h"

namespace tabloom {

GatewaySettings helloSettings(const std::string& platform, const HelloChoices& choices) {
    if (GameCatalog::mahjongPlatforms().contains(platform)) return {};
    GatewaySettings settings;
    if (platform == "aa") {
        if (choices.aaSquid.multiplierTable) settings["squid_multipliers"] = *choices.aaSquid.multiplierTable;
    } else if (platform == "wpk") {
        settings["squid_multipliers"] = choices.squidManual.multipliers;
    }
    if (!AppSettings::pineapplePlatforms().contains(platform))
        settings["advice_model"] = choices.selectedAdviceModel.rawValue();
    const nlohmann::json pineapple = choices.pineappleSettings.wireFields(platform);
    // emplace keeps a key that is already set, so a pineapple field sharing a name with one set
    // above does not overwrite it.
    for (const auto& [key, value] : pineapple.items()) settings.emplace(key, value);
    return settings;
}

}  // namespace tabloom
