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

// The group's shared defaults suite, opened afresh on each call; nullptr
// when there is no identifier.
std::shared_ptr<plat::Defaults> defaults();

}  // namespace AppGroup
}  // namespace tabloom
