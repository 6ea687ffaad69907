#pragma once

#include <memory>
#include <string>

#include "ui/common/PageCatalog.h"

namespace tabloom {

// The QV skin's page models by name; nullptr for a name that is not one of them.
std::shared_ptr<PageModel> makeQVPage(const std::string& name, const PageEnvironment& environment);

}  // namespace tabloom
