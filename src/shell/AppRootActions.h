#pragma once

#include <memory>

#include "ui/common/RootHooks.h"

namespace tabloom {

class AppModel;
class RemoteHUD;

// The root's actions on the process's session model and floating window.
class AppRootActions final : public RootActions {
public:
    AppRootActions(std::shared_ptr<AppModel> model, std::shared_ptr<RemoteHUD> hud);

    void startOverlay() override;
    void stopOverlay() override;
    void bootstrap() override;
    void endSession(const std::string& reason, bool notifyServer) override;

private:
    std::shared_ptr<AppModel> model_;
    std::shared_ptr<RemoteHUD> hud_;
};

}  // namespace tabloom
