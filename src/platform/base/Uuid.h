#pragma once

#include <string>

namespace tabloom::plat {

// A new random (version 4) UUID in its 36-character upper-case text form.
std::string newUUIDString();

}  // namespace tabloom::plat
