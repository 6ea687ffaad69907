#pragma once

#include <memory>
#include <string>

#include "ui/common/PageCatalog.h"

namespace tabloom {

// The ZR home screen's page model; nullptr for any other name, or without
// the session model or the home's starter.
std::shared_ptr<PageModel> makeZRHomePage(const std::string& name, const PageEnvironment& environment);

}  // namespace tabloom
