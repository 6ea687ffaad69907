#pragma once

#include <memory>
#include <string>

#include "ui/common/PageCatalog.h"

namespace tabloom {

// The default game page and its cards' page models by name; nullptr for other names.
std::shared_ptr<PageModel> makeDefaultGamePage(const std::string& name, const PageEnvironment& environment);

}  // namespace tabloom
