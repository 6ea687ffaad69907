#pragma once

#include <memory>
#include <string>

#include "platform/base/ObserverToken.h"
#include "platform/desktop/AppLifecycle.h"
#include "session/Published.h"

namespace tabloom {

// What the root asks of the floating window and of the session controller.
class RootActions {
public:
    virtual ~RootActions() = default;
    virtual void startOverlay() = 0;
    virtual void stopOverlay() = 0;
    // One-shot inside the model.
    virtual void bootstrap() = 0;
    virtual void endSession(const std::string& reason, bool notifyServer) = 0;
};

// The root's hooks of a ready build: the floating window follows the
// sign-in state (activation only ever stops it), the start-up runs once the
// root is on screen, and termination ends the session before the window
// stops. An unready build makes none. Main thread only.
class RootHooks {
public:
    RootHooks(Published<bool>& loginRequired, plat::AppLifecycle& lifecycle, std::shared_ptr<RootActions> actions);

    // The root came on screen.
    void rootAppeared();
    // The floating window's source view came on screen.
    void pipSourceAppeared();

private:
    void loginRequiredChanged(bool required);
    void becameActive();
    void willTerminate();

    Published<bool>& loginRequired_;
    plat::AppLifecycle& lifecycle_;
    std::shared_ptr<RootActions> actions_;
    // Published announces every set; only edges count here.
    bool lastLoginRequired_;
    plat::ObserverToken loginObserver_;
    plat::ObserverToken activeObserver_;
    plat::ObserverToken terminateObserver_;
};

}  // namespace tabloom
