#pragma once

#include <memory>
#include <string>

namespace tabloom::plat {
class Defaults;
}

namespace tabloom {

// The app group both executables belong to.
namespace AppGroup {

// "TabloomAppGroupID" as stored ("" when absent), read once per process.
const std::string& identifier();

}  // namespace AppGroup
}  // namespace tabloom
