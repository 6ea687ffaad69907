#pragma once

#include <string>

namespace tabloom {

// What the window shows before anything else: the root, or one of the two
// screens of a build whose environment is not configured.
enum class GateScreen { root, notConfigured, zrUnavailable };

// `readyValue` is "TabloomEnvironmentReady" and `brandValue` "TabloomBrand",
// both as stored ("" when absent). Only an exact "YES" opens the root.
GateScreen readyGate(const std::string& readyValue, const std::string& brandValue);

}  // namespace tabloom
