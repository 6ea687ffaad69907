/*
 * Presents the advice-model card as parallel per-option lists built from the selected model and
 * the model in force. Chips and labels tell whether an option is merely chosen or waits for the
 * next hand. A ModelWatch on both models calls notifyChanged so that the shell takes a new
 * snapshot. A tapped raw key goes back through the select callback.
 */
#include "ui/default/AdviceModelCardPage.h"

#include "session/AppModel.h"

namespace tabloom {

std::string adviceModelChip(AdviceModelSetting option, const AdviceModelRowInput& input) {
    if (option != input.selected) return "选择";
    return input.pending ? "下一手生效" : "已选择";
}

std::string adviceModelRowLabel(AdviceModelSetting option, const AdviceModelRowInput& input) {
    std::string label = "AI 档位 " + std::string(option.title()) + "，" + std::string(option.detail());
    // For the selected option while pending, the label ends with "，下一手生效"; other rows end after
    // the detail.
    if (option == input.selected) label += input.pending ? "，下一手生效" : "，已选择";
    return label;
}

AdviceModelCardPage::AdviceModelCardPage(std::shared_ptr<AppModel> model, Select select)
    : model_(std::move(model)), select_(std::move(select)) {
    // Both values feed snapshot, so a change to either one may change what the card shows.
    watch_.watch(model_->selectedAdviceModel, model_->activeAdviceModel);
}

ViewState AdviceModelCardPage::snapshot() const {
    const AdviceModelRowInput input{*model_->selectedAdviceModel, model_->adviceModelPending()};
    std::vector<std::string> keys, titles, details, chips, labels;
    // Every list is filled in the same loop, so index i of each one describes the same option, in
    // allCases order.
    for (AdviceModelSetting option : AdviceModelSetting::allCases()) {
        keys.emplace_back(option.rawValue());
        titles.emplace_back(option.title());
        details.emplace_back(option.detail());
        chips.push_back(adviceModelChip(option, input));
        labels.push_back(adviceModelRowLabel(option, input));
    }
    return {{"optionKeys", keys},
            {"optionTitles", titles},
            {"optionDetails", details},
            {"optionChips", chips},
            {"optionLabels", labels},
            {"selectedKey", std::string(input.selected.rawValue())},
            {"pending", input.pending},
            {"footer", input.pending ? "本手继续使用" + std::string((*model_->activeAdviceModel).title()) + "档"
                                     : std::string()}};
}

void AdviceModelCardPage::perform(const std::string& action, const std::vector<ViewValue>& arguments) {
    // An unknown action, no argument or no callback does nothing, and a key that fromRawValue does
    // not know is dropped too.
    if (action != "select" || arguments.empty() || !select_) return;
    const auto* raw = std::get_if<std::string>(&arguments.front());
    if (!raw) return;
    if (const auto option = AdviceModelSetting::fromRawValue(*raw)) select_(*option);
}

}  // namespace tabloom
