/*
 * Builds the "/client/config" body and picks a scenario's open-platform list, falling back to the
 * catalog's server platform keys.
 */
#include "standin/ClientConfig.h"

#include "core/GameCatalog.h"

namespace tabloom::standin {

nlohmann::json clientConfig(const std::vector<std::string>& openPlatforms) {
    return {{"schema", 1}, {"open_platforms", openPlatforms}};
}

std::vector<std::string> openPlatformsOf(const nlohmann::json& scenario) {
    // A missing or non-array "open_platforms" also gets the catalog list.
    if (scenario.is_object() && scenario.contains("open_platforms") && scenario["open_platforms"].is_array())
        return scenario["open_platforms"].get<std::vector<std::string>>();
    const auto& keys = GameCatalog::serverPlatformKeys();
    return {keys.begin(), keys.end()};
}

}  // namespace tabloom::standin
