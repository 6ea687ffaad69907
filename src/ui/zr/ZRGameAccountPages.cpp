#include "ui/zr/ZRGameAccountPages.h"

#include "overlay/RemoteHUD.h"
#include "ui/zr/ZRDisplayProfileExample.h"
#include "ui/zr/ZRGamePage.h"
#include "ui/zr/ZRLoginPage.h"

namespace tabloom {
namespace {

std::string stringArgument(const ViewState& arguments, const std::string& name) {
    const auto found = arguments.find(name);
    const auto* text = found == arguments.end() ? nullptr : std::get_if<std::string>(&found->second);
    return text ? *text : "";
}

void toggleSharedOverlay() {
    const auto hud = RemoteHUD::shared();
    if (!hud) return;
    if (hud->isActive()) hud->stop();
    else hud->start();
}

std::shared_ptr<PageModel> gamePage(const PageEnvironment& environment) {
    ZRGamePage::Dependencies deps;
    deps.model = environment.model;
    deps.gameID = stringArgument(environment.arguments, "gameID");
    const std::string target = stringArgument(environment.arguments, "scrollTarget");
    if (!target.empty()) deps.scrollTarget = target;
    deps.mainQueue = plat::mainQueue();
    deps.toggleOverlay = toggleSharedOverlay;
    return std::make_shared<ZRGamePage>(std::move(deps));
}

}  // namespace

std::shared_ptr<PageModel> makeZRGameAccountPage(const std::string& name, const PageEnvironment& environment) {
    if (name == "ZRDisplayProfileExampleSheet")
        return std::make_shared<ZRDisplayProfileExampleSheet>(stringArgument(environment.arguments, "platform"));
    if (!environment.model) return nullptr;
    if (name == "ZRLoginPage") return std::make_shared<ZRLoginPage>(environment.model);
    if (name == "ZRGamePage") return gamePage(environment);
    return nullptr;
}

}  // namespace tabloom
