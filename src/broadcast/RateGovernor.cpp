/*
 * Turns measured encoder output into a lower average bitrate set point. Each frame's gap since the
 * previous one is added to a window. When the window is full, the bytes give a measured bitrate,
 * and a new set point is proposed only if that exceeds target by more than 10 %.
 */
#include "broadcast/RateGovernor.h"

#include <algorithm>
#include <cstdlib>

namespace tabloom {

RateGovernor::RateGovernor(int maxBitrate_, const RateGovernorSettings& settings)
    : enabled(settings.targetKbps > 0),
      target(settings.targetKbps * 1000),
      floor(std::min(maxBitrate_, settings.minBitrateKbps * 1000)),
      maxBitrate(maxBitrate_),
      windowMs(static_cast<std::uint64_t>(std::max(0, settings.windowMs))),
      setpoint(maxBitrate_) {}

std::optional<int> RateGovernor::onFrame(std::uint64_t nowMs, int frameBytes, bool excluded) {
    if (!enabled) return std::nullopt;
    const auto previous = lastMs;
    lastMs = nowMs;
    if (!previous || excluded) return std::nullopt;

    // Gaps are capped at 1 s and a clock going back counts 0. An excluded frame still moves
    // lastMs, so its gap is skipped, not added later.
    const std::uint64_t gap = nowMs < *previous ? 0 : std::min<std::uint64_t>(nowMs - *previous, 1000);
    measuredMs += gap;
    bytes += frameBytes;
    if (measuredMs < windowMs || measuredMs == 0) return std::nullopt;

    const std::int64_t measured = bytes * 8000 / static_cast<std::int64_t>(measuredMs);
    measuredMs = 0;
    bytes = 0;
    if (static_cast<std::int64_t>(target) * 110 >= measured * 100) return std::nullopt;

    auto clamp = [this](std::int64_t v) { return std::min<std::int64_t>(maxBitrate, std::max<std::int64_t>(floor, v)); };
    // Example: target 2 Mbps, set point 3 Mbps, measured 2.5 Mbps. That gives 2.4 Mbps, which the
    // rounding to 50 kbps keeps. The change is 20 % of the set point, not under 5 %, so it is
    // taken.
    std::int64_t proposed = clamp(static_cast<std::int64_t>(target) * setpoint / measured);
    proposed = clamp((proposed + 25'000) / 50'000 * 50'000);
    if (std::llabs(proposed - setpoint) * 100 < static_cast<std::int64_t>(setpoint) * 5) return std::nullopt;
    setpoint = static_cast<int>(proposed);
    return setpoint;
}

}  // namespace tabloom
