#pragma once

#include <cmath>
#include <cstdint>

namespace tabloom::plat {

// A media timestamp as a rational number of seconds, as the capture
// pipeline passes presentation times around.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
    bool valid = false;

    static MediaTime invalid() { return {}; }
    static MediaTime fromSeconds(double seconds, std::int32_t timescale = 1'000'000'000) {
        return {static_cast<std::int64_t>(std::llround(seconds * timescale)), timescale, true};
    }
    // NaN for an invalid time.
    double seconds() const {
        return valid && timescale > 0 ? static_cast<double>(value) / timescale : std::nan("");
    }
    bool operator==(const MediaTime&) const = default;
};

}  // namespace tabloom::plat
