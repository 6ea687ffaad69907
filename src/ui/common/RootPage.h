#pragma once

#include <memory>
#include <string>

#include "platform/base/ObserverToken.h"
#include "session/Published.h"
#include "ui/common/PageModel.h"
#include "ui/common/ReadyGate.h"
#include "ui/common/ScreenRole.h"

namespace tabloom {

class RootHooks;

// The window's content: a not-configured screen for the whole run, or the
// screen of the role the sign-in state and the brand choose. It follows
// `loginRequired` for as long as it lives and tells the hooks (ready builds
// only) when the root and the overlay's source view come on screen.
class RootPage final : public PageModel {
public:
    // `readyValue` and `brandValue` as stored in the Info.plist.
    RootPage(std::string readyValue, std::string brandValue, Published<bool>& loginRequired,
             std::shared_ptr<RootHooks> hooks);

    GateScreen gate() const { return gate_; }
    ScreenRole role() const { return chooseRole(loginRequired_, brandValue_); }

    // "screen": the view to show.
    ViewState snapshot() const override;
    // "appeared": the root is on screen; "pipSourceAppeared": its overlay source is.
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

private:
    void setLoginRequired(bool loginRequired);

    const std::string brandValue_;
    const GateScreen gate_;
    const std::shared_ptr<RootHooks> hooks_;
    bool loginRequired_;
    plat::ObserverToken loginObserver_;
};

}  // namespace tabloom
