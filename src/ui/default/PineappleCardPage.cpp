/*
 * Adapts the ZR skin's pineapple settings card by rebuilding it from the model's current settings
 * and AI-level message on every snapshot and action. The watch on those same two values
 * re-notifies the view.
 */
#include "ui/default/PineappleCardPage.h"

#include "session/AppModel.h"

namespace tabloom {

PineappleCardPage::PineappleCardPage(std::shared_ptr<AppModel> model, ZRPineappleActions actions)
    : model_(std::move(model)), actions_(std::move(actions)) {
    watch_.watch(model_->pineappleSettings, model_->pineappleAiLevelMessage);
}

ZRPineappleSettingsCardPage PineappleCardPage::card() const {
    return ZRPineappleSettingsCardPage({*model_->pineappleSettings, *model_->pineappleAiLevelMessage}, actions_);
}

ViewState PineappleCardPage::snapshot() const { return card().snapshot(); }

void PineappleCardPage::perform(const std::string& action, const std::vector<ViewValue>& arguments) {
    // Each action goes to a freshly built card, whose callbacks are the stored actions that write
    // back to the model.
    card().perform(action, arguments);
}

}  // namespace tabloom
