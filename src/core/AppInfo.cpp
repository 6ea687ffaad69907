/*
 * Reads the app's version and build strings from the main bundle, using "--" when a key is absent.
 */
#include "core/AppInfo.h"

#include "platform/files/Bundle.h"

namespace tabloom::AppInfo {

std::string version() { return plat::Bundle::main()->string("CFBundleShortVersionString").value_or("--"); }

std::string build() { return plat::Bundle::main()->string("CFBundleVersion").value_or("--"); }

}  // namespace tabloom::AppInfo
