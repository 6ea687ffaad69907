#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace tabloom {

// The general gateway client's sending policy, from the welcome's "uplink".
struct UplinkPolicy {
    std::int64_t queueBudgetBytes = 2097152;
    std::int64_t maxQueueDelayMs = 1500;
    std::int64_t keyframeRequestMinMs = 250;
    std::int64_t pingIntervalMs = 2000;
    std::int64_t statsIntervalMs = 5000;

    static const UplinkPolicy defaults;

    // nullopt when the value is absent or not an object. Numbers (booleans
    // as 1 or 0) are truncated and limited to each field's range; any other
    // value, numeric strings included, keeps the default.
    static std::optional<UplinkPolicy> parse(const nlohmann::json* value);

    bool operator==(const UplinkPolicy&) const = default;
};

}  // namespace tabloom
