/*
 * Builds an UplinkPolicy from a JSON object field by field: each known key whose value reads as a
 * number is clamped into its range, and any other key or value leaves the default in place.
 */
#include "link/UplinkPolicy.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "link/JsonValue.h"

namespace tabloom {

const UplinkPolicy UplinkPolicy::defaults{};

std::optional<UplinkPolicy> UplinkPolicy::parse(const nlohmann::json* value) {
    if (!value || !value->is_object()) return std::nullopt;
    auto pick = [&](const char* key, std::int64_t fallback, std::int64_t low, std::int64_t high) {
        auto number = JsonValue::readNumberOnly(JsonValue::member(*value, key));
        // Example: max_queue_delay_ms 50 becomes 100 and 45000 becomes 30000; a missing key keeps
        // 1500.
        return number ? std::clamp(*number, low, high) : fallback;
    };
    UplinkPolicy policy;
    policy.queueBudgetBytes = pick("queue_budget_bytes", defaults.queueBudgetBytes, 65536, 67108864);
    policy.maxQueueDelayMs = pick("max_queue_delay_ms", defaults.maxQueueDelayMs, 100, 30000);
    policy.keyframeRequestMinMs = pick("keyframe_request_min_ms", defaults.keyframeRequestMinMs, 0, 10000);
    policy.pingIntervalMs = pick("ping_interval_ms", defaults.pingIntervalMs, 250, 60000);
    policy.statsIntervalMs = pick("stats_interval_ms", defaults.statsIntervalMs, 1000, 600000);
    return policy;
}

}  // namespace tabloom
