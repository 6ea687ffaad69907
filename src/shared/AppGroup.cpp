#include "shared/AppGroup.h"

#include "shared/BuildEnvironment.h"

namespace tabloom::AppGroup {

const std::string& identifier() {
    static const std::string value = BuildEnvironment::string("TabloomAppGroupID");
    return value;
}

}  // namespace tabloom::AppGroup
