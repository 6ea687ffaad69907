#pragma once

#include <cstdint>
#include <optional>

#include "shared/LoopbackProtocol.h"

namespace tabloom {

// Closes a loop around the encoder's real output: when the bitrate measured
// over a window exceeds the target by more than 10 %, it lowers the average
// bitrate set point in proportion, between a floor and the maximum, in steps
// of 50 kbps. Plain value; times are uptime milliseconds.
struct RateGovernor {
    bool enabled = false;
    int target = 0;
    int floor = 0;
    int maxBitrate = 0;
    std::uint64_t windowMs = 0;
    int setpoint = 0;
    std::optional<std::uint64_t> lastMs;
    std::uint64_t measuredMs = 0;
    std::int64_t bytes = 0;

    RateGovernor(int maxBitrate, const RateGovernorSettings& settings);

    // `excluded` while a burst boost runs. A new set point, or nullopt.
    std::optional<int> onFrame(std::uint64_t nowMs, int frameBytes, bool excluded);
};

}  // namespace tabloom
