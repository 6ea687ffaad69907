/*
 * Gives the app group's identifier from the bundle and opens its shared defaults suite when one is
 * set.
 */
#include "shared/AppGroup.h"

#include "platform/files/Defaults.h"
#include "shared/BuildEnvironment.h"

namespace tabloom::AppGroup {

const std::string& identifier() {
    static const std::string value = BuildEnvironment::string("TabloomAppGroupID");
    return value;
}

std::shared_ptr<plat::Defaults> defaults() {
    const std::string& group = identifier();
    if (group.empty()) {
        return nullptr;
    }
    return plat::Defaults::suite(group);
}

}  // namespace tabloom::AppGroup
