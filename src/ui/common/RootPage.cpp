#include "ui/common/RootPage.h"

namespace tabloom {

RootPage::RootPage(std::string readyValue, std::string brandValue, bool loginRequired)
    : brandValue_(std::move(brandValue)), gate_(readyGate(readyValue, brandValue_)), loginRequired_(loginRequired) {}

void RootPage::setLoginRequired(bool loginRequired) {
    if (loginRequired == loginRequired_) return;
    loginRequired_ = loginRequired;
    if (gate_ == GateScreen::root) notifyChanged();
}

ViewState RootPage::snapshot() const {
    switch (gate_) {
        case GateScreen::notConfigured: return {{"screen", std::string("NotConfiguredView")}};
        case GateScreen::zrUnavailable: return {{"screen", std::string("ZRUnavailableView")}};
        case GateScreen::root: break;
    }
    return {{"screen", screenName(role())}};
}

}  // namespace tabloom
