#pragma once

#include <string>
#include <vector>

namespace tabloom::test {

// xdotool on the X server the tests' window is on: input through XTEST, as a
// user's keyboard and mouse make it.
bool xdotoolAvailable();
// Runs xdotool with `arguments`; fails the test unless it succeeds.
void xdotool(const std::vector<std::string>& arguments);

}  // namespace tabloom::test
