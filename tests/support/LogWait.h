#pragma once

#include <chrono>

namespace tabloom::test {

// The exit waits for the log only briefly; a test that reads the log back
// waits long enough for a loaded machine under a sanitizer.
inline constexpr std::chrono::seconds logWait{60};

}  // namespace tabloom::test
