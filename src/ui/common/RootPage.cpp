/*
 * Builds the window's root content. The gate is fixed once from the stored ready and brand values,
 * and only a root gate keeps the hooks and watches the sign-in flag. snapshot names the screen,
 * and the view's appearance actions pass through to the hooks.
 */
#include "ui/common/RootPage.h"

#include "ui/common/RootHooks.h"

namespace tabloom {

// Declaration order matters: gate_ reads brandValue_ after the move into it, and hooks_ reads
// gate_, so brandValue_, gate_ and hooks_ must stay declared in that order.
RootPage::RootPage(std::string readyValue, std::string brandValue, Published<bool>& loginRequired,
                   std::shared_ptr<RootHooks> hooks)
    : brandValue_(std::move(brandValue)),
      gate_(readyGate(readyValue, brandValue_)),
      hooks_(gate_ == GateScreen::root ? std::move(hooks) : nullptr),
      loginRequired_(loginRequired.get()) {
    // An unready build shows one screen for the whole run.
    if (gate_ == GateScreen::root)
        loginObserver_ = loginRequired.observe([this](bool required) { setLoginRequired(required); });
}

void RootPage::setLoginRequired(bool loginRequired) {
    // Repeated sets are skipped so the view hears only of real changes.
    if (loginRequired == loginRequired_) return;
    loginRequired_ = loginRequired;
    notifyChanged();
}

ViewState RootPage::snapshot() const {
    switch (gate_) {
        case GateScreen::notConfigured: return {{"screen", std::string("NotConfiguredView")}};
        case GateScreen::zrUnavailable: return {{"screen", std::string("ZRUnavailableView")}};
        case GateScreen::root: break;
    }
    // A ready build with loginRequired true and brand "qv" gives "QVLoginView" with hasPipSource
    // true.
    return {{"screen", screenName(role())}, {"hasPipSource", true}};
}

void RootPage::perform(const std::string& action, const std::vector<ViewValue>&) {
    // Unready builds dropped their hooks in the constructor, so their actions do nothing.
    if (!hooks_) return;
    if (action == "appeared") hooks_->rootAppeared();
    if (action == "pipSourceAppeared") hooks_->pipSourceAppeared();
}

}  // namespace tabloom
