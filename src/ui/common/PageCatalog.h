#pragma once

#include <memory>
#include <string>

#include "ui/common/PageModel.h"

namespace tabloom {

namespace plat {
class BroadcastLauncher;
}
class AppModel;
class BroadcastStarter;

// What a view hands the page model it asks for.
struct PageEnvironment {
    std::shared_ptr<plat::BroadcastLauncher> launcher;
    // The process's session model; pages that read it are not made without it.
    std::shared_ptr<AppModel> model;
    // The starter of the home screen the page belongs to.
    std::shared_ptr<BroadcastStarter> starter;
    // The view's own arguments, e.g. the screen a placeholder names.
    ViewState arguments;
};

// The page model a view names; nullptr for a name no page has.
std::shared_ptr<PageModel> makePageModel(const std::string& name, const PageEnvironment& environment);

}  // namespace tabloom
