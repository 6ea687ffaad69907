#include "session/StartControl.h"

#include <algorithm>
#include <limits>

namespace tabloom {
namespace {

// Saturates instead of wrapping, so a huge setting stays huge until the
// packing clamps it.
int narrowed(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max()));
}

}  // namespace

EncoderControl startedEncoderControl(const CaptureSettings& from, bool ddzLandscape) {
    EncoderControl control;
    control.fps = narrowed(from.fps);
    control.bitrateKbps = narrowed(from.bitrateKbps);
    control.keyframeNow = true;
    control.enabled = true;
    control.stop = false;
    control.keyframeInterval = narrowed(from.keyframeInterval);
    control.boost = from.boost;
    control.boostHeadroom = false;
    control.rate = from.rate;
    control.ddzLandscape = ddzLandscape;
    return control;
}

}  // namespace tabloom
