#pragma once

#include <string>

#include "support/WindowManagerView.h"

namespace tabloom::test {

// Through RandR, as a display's settings do: every output turned off and the
// root window left at `size`. False when the X server refused.
bool leaveRootAt(const std::string& display, WholeSize size);

}  // namespace tabloom::test
