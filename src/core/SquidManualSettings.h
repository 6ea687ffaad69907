#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tabloom {

namespace plat {
class Defaults;
}

// The manual Squid-mode chain of "wpk": 1 to 4 multipliers from 2 to 8,
// strictly increasing.
struct SquidManualSettings {
    std::vector<int> multipliers;

    static const SquidManualSettings defaults;

    SquidManualSettings sanitized() const;
    std::string logText() const;

    static bool multipliersValid(const std::vector<int>& multipliers);
    // The chain when every node is chosen and it is valid.
    static std::optional<std::vector<int>> completeMultipliers(const std::vector<std::optional<int>>& nodes);
    // The smallest value node `index` may take given the chosen earlier nodes.
    static int nodeFloor(const std::vector<std::optional<int>>& nodes, std::size_t index);
    static std::string chainText(const std::vector<std::optional<int>>& nodes);
    // A chain whose every node is chosen.
    static std::string chainText(const std::vector<int>& multipliers);

    bool operator==(const SquidManualSettings&) const = default;
};

namespace SquidManualStore {
// Also removes the retired "tabloom.squid.extraSquids"; never writes the chain.
SquidManualSettings load(plat::Defaults& defaults);
}  // namespace SquidManualStore

}  // namespace tabloom
