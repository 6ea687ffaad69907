#pragma once

#include "link/CaptureSettings.h"
#include "shared/LoopbackProtocol.h"

namespace tabloom {

// The control that switches the capture process's encoder on with a
// gateway's capture settings. burstQuietMs stays with the gateway client;
// the loopback packing limits each field to its wire range.
EncoderControl startedEncoderControl(const CaptureSettings& from, bool ddzLandscape);

}  // namespace tabloom
