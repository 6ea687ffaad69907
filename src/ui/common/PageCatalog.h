#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/common/PageModel.h"

namespace tabloom {

namespace plat {
class BroadcastLauncher;
}
class AppModel;
class BroadcastStarter;
class RootHooks;

// What a view hands the page model it asks for.
struct PageEnvironment {
    // The process's one session model.
    std::shared_ptr<AppModel> model;
    // The root's hooks; none in an unready build.
    std::shared_ptr<RootHooks> hooks;
    std::shared_ptr<plat::BroadcastLauncher> launcher;
    // The starter of the home screen the page belongs to.
    std::shared_ptr<BroadcastStarter> starter;
    // The view's own arguments, e.g. the screen a placeholder names.
    ViewState arguments;
    // Writes a whole number as the user's locale groups it; plain digits when unset.
    std::function<std::string(std::int64_t)> numberText;
};

// The page model a view names; nullptr for a name no page has.
std::shared_ptr<PageModel> makePageModel(const std::string& name, const PageEnvironment& environment);

}  // namespace tabloom
