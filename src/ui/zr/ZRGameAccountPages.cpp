/*
 * Creates the ZR page models by name for the page catalog. The example sheet needs only its
 * "platform" argument. Every other page needs the app model, and with no model each of those names
 * gives nullptr. The game page gets the main queue for its delayed scroll and a toggle that flips
 * the shared RemoteHUD.
 */
#include "ui/zr/ZRGameAccountPages.h"

#include "overlay/RemoteHUD.h"
#include "ui/zr/ZRAccountPage.h"
#include "ui/zr/ZRDisplayProfileExample.h"
#include "ui/zr/ZRGamePage.h"
#include "ui/zr/ZRLoginPage.h"

namespace tabloom {
namespace {

void toggleSharedOverlay() {
    const auto hud = RemoteHUD::shared();
    // With no shared HUD the toggle does nothing.
    if (!hud) return;
    if (hud->isActive()) hud->stop();
    else hud->start();
}

std::shared_ptr<PageModel> gamePage(const PageEnvironment& environment) {
    ZRGamePage::Dependencies deps;
    deps.model = environment.model;
    deps.gameID = textNamed(environment.arguments, "gameID");
    const std::string target = textNamed(environment.arguments, "scrollTarget");
    // An empty "scrollTarget" leaves the option unset, so the game page schedules no scroll.
    if (!target.empty()) deps.scrollTarget = target;
    deps.mainQueue = plat::mainQueue();
    deps.toggleOverlay = toggleSharedOverlay;
    return std::make_shared<ZRGamePage>(std::move(deps));
}

}  // namespace

std::shared_ptr<PageModel> makeZRGameAccountPage(const std::string& name, const PageEnvironment& environment) {
    if (name == "ZRDisplayProfileExampleSheet")
        return std::make_shared<ZRDisplayProfileExampleSheet>(textNamed(environment.arguments, "platform"));
    // This check comes after the sheet, so the sheet still opens without a model.
    if (!environment.model) return nullptr;
    if (name == "ZRLoginPage") return std::make_shared<ZRLoginPage>(environment.model);
    if (name == "ZRGamePage") return gamePage(environment);
    if (name == "ZRAccountPage")
        return std::make_shared<ZRAccountPage>(
            ZRAccountPage::Dependencies{environment.model, plat::mainQueue(), environment.numberText});
    return nullptr;
}

}  // namespace tabloom
