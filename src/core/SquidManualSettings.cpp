/*
 * Checks and repairs the manual multiplier chain, helps build it node by node from optional
 * choices, renders it as text and reads it back from Defaults. Stored data that is missing,
 * malformed or invalid gives the default chain {2, 3, 4}.
 */
#include "core/SquidManualSettings.h"

#include <algorithm>
#include <climits>

#include "platform/files/Defaults.h"

namespace tabloom {

const SquidManualSettings SquidManualSettings::defaults{{2, 3, 4}};

bool SquidManualSettings::multipliersValid(const std::vector<int>& multipliers) {
    if (multipliers.empty() || multipliers.size() > 4) return false;
    if (std::any_of(multipliers.begin(), multipliers.end(), [](int m) { return m < 2 || m > 8; })) return false;
    // greater_equal finds any adjacent pair that does not strictly rise, so {2, 2} or {4, 3} fail
    // while {2, 5, 8} passes.
    return std::adjacent_find(multipliers.begin(), multipliers.end(), std::greater_equal<int>()) == multipliers.end();
}

SquidManualSettings SquidManualSettings::sanitized() const {
    return multipliersValid(multipliers) ? *this : defaults;
}

std::string SquidManualSettings::logText() const {
    std::string text = "翻倍倍率=";
    for (std::size_t i = 0; i < multipliers.size(); ++i) {
        if (i > 0) text += "→";
        text += "×" + std::to_string(multipliers[i]);
    }
    return text + "(" + std::to_string(multipliers.size()) + "个节点)";
}

std::optional<std::vector<int>> SquidManualSettings::completeMultipliers(const std::vector<std::optional<int>>& nodes) {
    std::vector<int> chosen;
    for (const auto& node : nodes)
        if (node) chosen.push_back(*node);
    // Any unchosen node leaves chosen shorter than nodes, so a partial chain gives nullopt.
    if (chosen.size() != nodes.size() || !multipliersValid(chosen)) return std::nullopt;
    return chosen;
}

int SquidManualSettings::nodeFloor(const std::vector<std::optional<int>>& nodes, std::size_t index) {
    int floor = 2;
    for (std::size_t j = 0; j < index && j < nodes.size(); ++j)
        if (nodes[j]) floor = std::max(floor, *nodes[j] + static_cast<int>(index - j));
    return floor;
}

std::string SquidManualSettings::chainText(const std::vector<std::optional<int>>& nodes) {
    std::string text;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i > 0) text += " → ";
        text += nodes[i] ? "×" + std::to_string(*nodes[i]) : "×?";
    }
    return text;
}

std::string SquidManualSettings::chainText(const std::vector<int>& multipliers) {
    return chainText(std::vector<std::optional<int>>(multipliers.begin(), multipliers.end()));
}

namespace SquidManualStore {

SquidManualSettings load(plat::Defaults& defaults) {
    // This runs on every load, before the chain is read.
    defaults.remove("tabloom.squid.extraSquids");
    auto stored = defaults.array("tabloom.squid.multipliers");
    if (!stored) return SquidManualSettings::defaults;
    std::vector<int> chain;
    for (const auto& element : *stored) {
        const std::int64_t* value = element.get<std::int64_t>();
        // A single non-integer element discards the whole stored chain.
        if (!value) return SquidManualSettings::defaults;
        // Beyond int a value is out of range anyway; keep it invalid.
        chain.push_back(static_cast<int>(std::clamp<std::int64_t>(*value, INT_MIN, INT_MAX)));
    }
    // Out-of-rule values, such as 9 or a clamped huge value, fail validation here and yield the
    // defaults.
    return SquidManualSettings{chain}.sanitized();
}

}  // namespace SquidManualStore
}  // namespace tabloom
