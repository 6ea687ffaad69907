#pragma once

#include <string>

namespace tabloom::AppInfo {

// "CFBundleShortVersionString" of the main bundle, "--" when missing.
std::string version();
// "CFBundleVersion" of the main bundle, "--" when missing.
std::string build();

}  // namespace tabloom::AppInfo
