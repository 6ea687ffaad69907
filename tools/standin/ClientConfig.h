#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tabloom::standin {

// The body of "/client/config": schema 1 and the open-platform list.
nlohmann::json clientConfig(const std::vector<std::string>& openPlatforms);

// A scenario's "open_platforms" list; every platform the server decides on
// when the scenario names none.
std::vector<std::string> openPlatformsOf(const nlohmann::json& scenario);

}  // namespace tabloom::standin
