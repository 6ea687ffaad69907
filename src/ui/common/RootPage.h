#pragma once

#include <string>

#include "ui/common/PageModel.h"
#include "ui/common/ReadyGate.h"
#include "ui/common/ScreenRole.h"

namespace tabloom {

// The window's content: a not-configured screen for the whole run, or the
// screen of the role the sign-in state and the brand choose.
class RootPage final : public PageModel {
public:
    // `readyValue` and `brandValue` as stored in the Info.plist.
    RootPage(std::string readyValue, std::string brandValue, bool loginRequired);

    GateScreen gate() const { return gate_; }
    ScreenRole role() const { return chooseRole(loginRequired_, brandValue_); }
    void setLoginRequired(bool loginRequired);

    // "screen": the view to show.
    ViewState snapshot() const override;

private:
    const std::string brandValue_;
    const GateScreen gate_;
    bool loginRequired_;
};

}  // namespace tabloom
