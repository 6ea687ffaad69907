/*
 * Checks, formats and loads the "aa" Squid-mode table, where each row holds a hold count and its
 * multiplier. load reads a stored array from the defaults and rejects any row that is not an array
 * of integers. It clamps each integer into int range and keeps the table only if tableValid
 * accepts it; otherwise it returns settings with no table. logText and changedFields turn the
 * table into a log line and a JSON change record against an older copy.
 */
#include "core/AaSquidSettings.h"

#include <algorithm>
#include <climits>

#include "platform/files/Defaults.h"

namespace tabloom {

bool AaSquidSettings::tableValid(const std::vector<std::vector<int>>& table) {
    // An empty table, or one with more than eight rows, fails.
    if (table.empty() || table.size() > 8) return false;
    // Starting both at 1 lets the first row take any count from 2 and any multiplier from 1. For
    // example, [[3,2],[5,2],[4,9]] fails on its third row because 4 <= 5.
    int previousCount = 1;
    int previousMultiplier = 1;
    for (const auto& row : table) {
        if (row.size() != 2) return false;
        int count = row[0];
        int multiplier = row[1];
        if (count < 2 || count > 15) return false;
        // Counts must strictly rise, while equal multipliers in a row are allowed. [[2,3],[4,3]]
        // passes.
        if (multiplier < previousMultiplier || count <= previousCount) return false;
        if (multiplier < 1 || multiplier > 999) return false;
        previousCount = count;
        previousMultiplier = multiplier;
    }
    return true;
}

std::string AaSquidSettings::tableText(const std::vector<std::vector<int>>& table) {
    std::string text;
    for (const auto& row : table) {
        // Rows are separated by single spaces. [[3,2],[5,4]] gives "3条×2 5条×4".
        if (!text.empty()) text += " ";
        // Rows of a valid table hold two values; show what a row holds otherwise.
        text += (row.size() > 0 ? std::to_string(row[0]) : "") + "条×" + (row.size() > 1 ? std::to_string(row[1]) : "");
    }
    return text;
}

std::string AaSquidSettings::logText() const {
    return "AA翻倍倍率表=" + (multiplierTable ? tableText(*multiplierTable) : std::string("未设置"));
}

nlohmann::json AaSquidSettings::changedFields(const AaSquidSettings& older) const {
    // This compares the optionals: two unset tables are equal, and a set table never equals an
    // unset one.
    if (multiplierTable == older.multiplierTable) return nlohmann::json::object();
    // An unset table is reported as JSON null, so a cleared table still shows up as a change.
    return {{"squid_multipliers", multiplierTable ? nlohmann::json(*multiplierTable) : nlohmann::json(nullptr)}};
}

namespace AaSquidStore {

AaSquidSettings load(plat::Defaults& defaults) {
    // The retired key is removed on every load, before the table is read, even when the table
    // turns out to be missing or invalid.
    defaults.remove("tabloom.squid.aa.extraSquids");
    auto stored = defaults.array("tabloom.squid.aa.multiplierTable");
    if (!stored) return {};
    std::vector<std::vector<int>> table;
    for (const auto& element : *stored) {
        const auto* row = element.get<plat::DefaultsValue::Array>();
        // One non-array row discards the whole table instead of skipping that row.
        if (!row) return {};
        std::vector<int> values;
        for (const auto& cell : *row) {
            const std::int64_t* value = cell.get<std::int64_t>();
            if (!value) return {};
            // A 64-bit value beyond int becomes INT_MIN or INT_MAX. That lies outside 2..15 and
            // 1..999, so tableValid then rejects the table.
            values.push_back(static_cast<int>(std::clamp<std::int64_t>(*value, INT_MIN, INT_MAX)));
        }
        table.push_back(std::move(values));
    }
    if (!AaSquidSettings::tableValid(table)) return {};
    return {std::move(table)};
}

}  // namespace AaSquidStore
}  // namespace tabloom
