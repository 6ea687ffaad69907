#pragma once

#include <cmath>
#include <cstdint>

namespace tabloom::plat {

// A presentation time as a rational number of seconds; a timescale of 0
// marks an invalid time.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;

    bool isValid() const { return timescale > 0; }
    double seconds() const { return isValid() ? static_cast<double>(value) / timescale : NAN; }
    static MediaTime invalid() { return {}; }
    static MediaTime fromMilliseconds(std::int64_t ms) { return {ms, 1000}; }
};

}  // namespace tabloom::plat
