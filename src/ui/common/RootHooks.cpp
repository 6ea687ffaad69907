/*
 * Connects the sign-in flag and the app lifecycle to the root's actions. Observers set up in the
 * constructor route into the private handlers, which start or stop the floating window. The views'
 * appearance calls start the session up.
 */
#include "ui/common/RootHooks.h"

#include "session/AppModel.h"

namespace tabloom {

RootHooks::RootHooks(Published<bool>& loginRequired, plat::AppLifecycle& lifecycle, std::shared_ptr<RootActions> actions)
    : loginRequired_(loginRequired),
      lifecycle_(lifecycle),
      actions_(std::move(actions)),
      lastLoginRequired_(loginRequired.get()) {
    // Seeding lastLoginRequired_ from the current value before observing makes a first
    // announcement of that same value a no-op.
    loginObserver_ = loginRequired_.observe([this](bool required) { loginRequiredChanged(required); });
    activeObserver_ =
        lifecycle_.observe(plat::AppLifecycle::Notification::didBecomeActive, [this] { becameActive(); });
    terminateObserver_ =
        lifecycle_.observe(plat::AppLifecycle::Notification::willTerminate, [this] { willTerminate(); });
}

void RootHooks::rootAppeared() { actions_->bootstrap(); }

void RootHooks::pipSourceAppeared() {
    // Before sign-in nothing starts here; the start comes later from loginRequiredChanged on the
    // false edge.
    if (!loginRequired_.get()) actions_->startOverlay();
}

void RootHooks::loginRequiredChanged(bool required) {
    if (required == lastLoginRequired_) return;
    lastLoginRequired_ = required;
    if (!required) {
        actions_->startOverlay();
    } else if (lifecycle_.state() == plat::AppLifecycle::State::active) {
        actions_->stopOverlay();
    }
    // Inactive or in the background: the next activation stops it.
}

void RootHooks::becameActive() {
    if (loginRequired_.get()) actions_->stopOverlay();
}

void RootHooks::willTerminate() {
    // true asks endSession to notify the server as well.
    actions_->endSession(AppModel::appExitReason, true);
    actions_->stopOverlay();
}

}  // namespace tabloom
