/*
 * Builds the scenario one connection plays by laying its "connections" entry over the top-level
 * keys.
 */
#include "standin/Scenario.h"

namespace tabloom::standin {

nlohmann::json scenarioForConnection(const nlohmann::json& scenario, int connection) {
    auto merged = scenario;
    // The result never carries the array itself.
    merged.erase("connections");
    if (scenario.contains("connections") && scenario["connections"].is_array() &&
        connection < static_cast<int>(scenario["connections"].size()))
        merged.merge_patch(scenario["connections"][static_cast<std::size_t>(connection)]);
    return merged;
}

}  // namespace tabloom::standin
