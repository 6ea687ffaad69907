#pragma once

#include <nlohmann/json.hpp>

namespace tabloom::standin {

// The scenario one connection plays: the top-level keys with the entry of
// "connections" for that connection (0-based) merged over them.
nlohmann::json scenarioForConnection(const nlohmann::json& scenario, int connection);

}  // namespace tabloom::standin
