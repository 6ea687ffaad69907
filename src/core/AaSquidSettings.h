#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tabloom {

namespace plat {
class Defaults;
}

// The Squid-mode table of "aa": rows of hold count and multiplier, or none.
struct AaSquidSettings {
    std::optional<std::vector<std::vector<int>>> multiplierTable;

    // 1 to 8 rows of [count, multiplier]; counts 2..15 strictly increasing,
    // multipliers 1..999 never decreasing.
    static bool tableValid(const std::vector<std::vector<int>>& table);
    static std::string tableText(const std::vector<std::vector<int>>& table);
    std::string logText() const;
    // {"squid_multipliers": table or null} when the tables differ, else {}.
    nlohmann::json changedFields(const AaSquidSettings& older) const;

    bool operator==(const AaSquidSettings&) const = default;
};

namespace AaSquidStore {
// Also removes the retired "tabloom.squid.aa.extraSquids"; never writes the table.
AaSquidSettings load(plat::Defaults& defaults);
}  // namespace AaSquidStore

}  // namespace tabloom
