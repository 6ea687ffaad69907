/*
 * Builds the process's session objects in order. The log sink comes first, then the HUD, published
 * as the shared instance. Next comes the model, which receives the same HUD as its overlay. Last,
 * when asked, root hooks are created and driven by the model's loginRequired value.
 */
#include "shell/AppSession.h"

#include "core/DiagLog.h"
#include "overlay/RemoteHUD.h"
#include "platform/files/Defaults.h"
#include "platform/log/SystemLog.h"
#include "session/AppModel.h"
#include "shell/AppRootActions.h"
#include "shell/QtAppLifecycle.h"
#include "ui/common/RootHooks.h"

namespace tabloom {

AppSession AppSession::make(std::shared_ptr<PipPlatform> pip, const TextMeasurer& measurer, QtAppLifecycle& lifecycle,
                            const std::string& brand, bool withHooks) {
    // Before the first settings read: a file set aside there is said in the day log too.
    plat::setPlatformLogSink(DiagLog::platformLogSink());
    AppSession session;
    session.hud = RemoteHUD::make({.platform = std::move(pip),
                                   .lifecycle = lifecycle.lifecycle(),
                                   .mainQueue = plat::mainQueue(),
                                   .defaults = plat::Defaults::standard(),
                                   .brand = brand,
                                   .measurer = &measurer,
                                   .diagFile = nullptr});
    // The same HUD is published as the shared instance and handed to the model below, so both
    // refer to one object.
    RemoteHUD::setShared(session.hud);
    AppModelServices services;
    services.mainQueue = plat::mainQueue();
    services.lifecycle = lifecycle.lifecycle();
    services.overlay = session.hud;
    session.model = AppModel::make(std::move(services));
    // Without hooks, session.hooks is left as AppSession's default gave it.
    if (withHooks)
        session.hooks = std::make_shared<RootHooks>(session.model->loginRequired, *lifecycle.lifecycle(),
                                                    std::make_shared<AppRootActions>(session.model, session.hud));
    return session;
}

}  // namespace tabloom
