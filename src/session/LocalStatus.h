#pragma once

#include <optional>
#include <string>

#include "link/GatewayMessage.h"
#include "link/UplinkState.h"
#include "overlay/PipState.h"
#include "session/CaptureFailure.h"

namespace tabloom {

// What the model's own state says about the session, for the overlay while
// no gateway HUD is shown and for the mahjong game page.
struct SessionStatusInputs {
    bool loginRequired = false;
    std::string serverBase;
    bool broadcasting = false;
    std::string platform;
    std::optional<std::string> bindingPlatform;
    std::string bindingError;
    UplinkState uplinkState;
    bool sessionIsDdz = false;
    std::optional<GatewayError> gatewayError;
    // The build serves one platform only and another one is chosen (or it is closed).
    bool platformRefused = false;
    // The last capture process ended failing, while no broadcast runs.
    std::optional<CaptureFailure> captureFailure;
};

struct LocalStatus {
    std::string text;
    PipState state = PipState::idle;
    std::string detail;
    bool operator==(const LocalStatus&) const = default;
};

// The first status that applies, from sign-in down to the uplink's state.
LocalStatus localStatus(const SessionStatusInputs& inputs);
// The status line of the mahjong game page.
std::string majsoulStatus(const SessionStatusInputs& inputs);

}  // namespace tabloom
