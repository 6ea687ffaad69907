#pragma once

#include <optional>
#include <string>

#include "session/CaptureFailure.h"

namespace tabloom {

// The line a recording row shows under its record control: why the last
// capture process failed, while no broadcast runs; "" otherwise. The
// control itself offers to start again, as it does with no broadcast.
inline std::string recordFailureLine(bool broadcasting, const std::optional<CaptureFailure>& failure) {
    return !broadcasting && failure ? failure->line() : std::string();
}

}  // namespace tabloom
