#pragma once

#include <memory>
#include <string>

#include "ui/common/ModelWatch.h"
#include "ui/common/PageModel.h"
#include "ui/default/GameCards.h"

namespace tabloom {

class AppModel;
class BroadcastStarter;
class OverlayController;

// The default skin's page of one game: which cards it shows, and what the
// control, table-setup, guide and raw-advice cards say. Its only own state
// is whether the table-settings example sheet is up.
class GamePage final : public PageModel {
public:
    struct Dependencies {
        std::shared_ptr<AppModel> model;
        // The home page's starter.
        std::shared_ptr<BroadcastStarter> starter;
        // The floating window; none before the program made it.
        std::shared_ptr<OverlayController> overlay;
        std::string gameID;
        // The build's "TabloomEnvironment" and "CFBundleDisplayName".
        std::string environment;
        std::string displayName;
    };

    explicit GamePage(Dependencies dependencies);

    ViewState snapshot() const override;
    // "record", "toggleOverlay", "showExample", "hideExample", "finishGuide".
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

    bool exampleShown() const { return showDisplayProfileExample_; }

private:
    GameCardInput cardInput() const;
    void putControl(ViewState& state) const;
    void putTableSetup(ViewState& state) const;
    void putGuide(ViewState& state, PipGuideCard card) const;
    void finishGuide();

    Dependencies deps_;
    bool showDisplayProfileExample_ = false;
    ModelWatch watch_{[this] { notifyChanged(); }};
};

}  // namespace tabloom
