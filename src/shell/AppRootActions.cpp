/*
 * Forwards each root action unchanged to the session model or the floating HUD, sharing ownership
 * of both so each call has a live target.
 */
#include "shell/AppRootActions.h"

#include "overlay/RemoteHUD.h"
#include "session/AppModel.h"

namespace tabloom {

AppRootActions::AppRootActions(std::shared_ptr<AppModel> model, std::shared_ptr<RemoteHUD> hud)
    : model_(std::move(model)), hud_(std::move(hud)) {}

void AppRootActions::startOverlay() { hud_->start(); }

void AppRootActions::stopOverlay() { hud_->stop(); }

void AppRootActions::bootstrap() { model_->bootstrap(); }

void AppRootActions::endSession(const std::string& reason, bool notifyServer) {
    model_->endSession(reason, notifyServer);
}

}  // namespace tabloom
