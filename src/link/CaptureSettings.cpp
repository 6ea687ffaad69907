/*
 * Value-initializes defaults, so it carries the member initializers.
 */
#include "link/CaptureSettings.h"

namespace tabloom {

const CaptureSettings CaptureSettings::defaults{};

}  // namespace tabloom
