#pragma once

#include <memory>
#include <string>

#include "ui/common/PageModel.h"

namespace tabloom {

class AppModel;

// The ZR cards and run status fed from the session model; each follows the
// published values it shows. nullptr for a name that is not one of them, or
// for a platform card whose game (argument "gameID") is not open.
std::shared_ptr<PageModel> makeZRSessionPage(const std::string& name, const std::shared_ptr<AppModel>& model,
                                             const ViewState& arguments);

}  // namespace tabloom
