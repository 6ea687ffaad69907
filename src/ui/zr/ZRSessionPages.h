#pragma once

#include <memory>
#include <string>

#include "ui/common/PageModel.h"
#include "ui/zr/ZRRunStatus.h"

namespace tabloom {

class AppModel;

// The ZR cards and run status fed from the session model; each follows the
// published values it shows. nullptr for a name that is not one of them, or
// for a platform card whose game (argument "gameID") is not open.
std::shared_ptr<PageModel> makeZRSessionPage(const std::string& name, const std::shared_ptr<AppModel>& model,
                                             const ViewState& arguments);

// The recording, floating window, uplink and device binding of the model,
// for every ZR page that shows the run's tags. The binding is not published:
// a page showing it also watches the local status (`hud`), `uplinkState`
// and `loginMessage`, one of which changes when a binding ends.
ZRRunStatus zrRunStatus(const AppModel& model);

}  // namespace tabloom
