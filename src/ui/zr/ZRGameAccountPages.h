#pragma once

#include <memory>
#include <string>

#include "ui/common/PageCatalog.h"

namespace tabloom {

// The ZR sign-in screen, game page, example sheet and account page, by
// name; nullptr for any other name.
std::shared_ptr<PageModel> makeZRGameAccountPage(const std::string& name, const PageEnvironment& environment);

}  // namespace tabloom
