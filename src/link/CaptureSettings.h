#pragma once

#include <cstdint>

#include "shared/LoopbackProtocol.h"

namespace tabloom {

// The encoder settings a gateway chooses; the session controller turns them
// into an EncoderControl.
struct CaptureSettings {
    std::int64_t fps = 8;
    std::int64_t bitrateKbps = 4000;
    std::int64_t keyframeInterval = 16;
    BurstBoostSettings boost{300, 2000, 125, 15};
    std::int64_t burstQuietMs = 10000;
    RateGovernorSettings rate{2500, 1500, 10000};

    // In force until a gateway sends its own.
    static const CaptureSettings defaults;

    bool operator==(const CaptureSettings&) const = default;
};

}  // namespace tabloom
