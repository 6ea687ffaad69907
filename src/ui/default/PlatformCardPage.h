#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/GameCatalog.h"
#include "ui/common/ModelWatch.h"
#include "ui/common/PageModel.h"

namespace tabloom {

class AppModel;

// The game page's platform card: one row per platform of the game, the
// current one marked; every row locks while the platform may not change.
class PlatformCardPage final : public PageModel {
public:
    using UpdatePlatform = std::function<void(const std::string& key)>;

    PlatformCardPage(std::shared_ptr<AppModel> model, Game game, UpdatePlatform updatePlatform);

    ViewState snapshot() const override;
    // "choose" [platform key].
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

private:
    std::shared_ptr<AppModel> model_;
    Game game_;
    UpdatePlatform updatePlatform_;
    ModelWatch watch_{[this] { notifyChanged(); }};
};

}  // namespace tabloom
