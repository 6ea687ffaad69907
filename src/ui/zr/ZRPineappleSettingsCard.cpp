/*
 * Builds the view state of the pineapple settings card: the early-action toggle, the AI-level
 * message and two chip groups made from their option types' cases. A tap never changes input_.
 * perform copies the current settings, replaces one field and hands the copy to setSettings. The
 * card shows the change only when its owner calls update with the new input, which notifies the
 * view.
 */
#include "ui/zr/ZRPineappleSettingsCard.h"

namespace tabloom {
namespace {

// Keys, titles and accessibility labels of one group of chips.
template <class Option>
void addChips(ViewState& state, const std::string& prefix, const std::string& section, Option selected) {
    // Four parallel lists in allCases order. Index i of each list describes the same option, and
    // "，已选择" is added only to the selected option's label.
    std::vector<std::string> keys, titles, labels;
    for (Option option : Option::allCases()) {
        keys.emplace_back(option.rawValue());
        titles.emplace_back(option.title());
        labels.push_back(section + " " + std::string(option.title()) + (option == selected ? "，已选择" : ""));
    }
    state[prefix + "Keys"] = keys;
    state[prefix + "Titles"] = titles;
    state[prefix + "Labels"] = labels;
    state[prefix + "Selected"] = std::string(selected.rawValue());
}

}  // namespace

ZRPineappleSettingsCardPage::ZRPineappleSettingsCardPage(ZRPineappleInput input, ZRPineappleActions actions)
    : input_(std::move(input)), actions_(std::move(actions)) {}

void ZRPineappleSettingsCardPage::update(ZRPineappleInput input) {
    input_ = std::move(input);
    notifyChanged();
}

ViewState ZRPineappleSettingsCardPage::snapshot() const {
    ViewState state{{"earlyAction", input_.settings.earlyAction}, {"aiLevelMessage", input_.aiLevelMessage}};
    addChips(state, "opSpeed", "操作时间", input_.settings.opSpeed);
    addChips(state, "aiLevel", "算力", input_.settings.aiLevel);
    return state;
}

void ZRPineappleSettingsCardPage::perform(const std::string& action, const std::vector<ViewValue>& arguments) {
    // Each action needs an argument; a wrong type or an unknown raw value drops the tap without
    // calling anything.
    if (arguments.empty()) return;
    PineappleSettings next = input_.settings;
    if (action == "earlyAction") {
        const auto* on = std::get_if<bool>(&arguments[0]);
        if (!on) return;
        next.earlyAction = *on;
    } else if (const auto* raw = std::get_if<std::string>(&arguments[0]); raw && action == "opSpeed") {
        const auto speed = PineappleOpSpeed::fromRawValue(*raw);
        if (!speed) return;
        next.opSpeed = *speed;
    } else if (raw && action == "aiLevel") {
        const auto level = PineappleAiLevel::fromRawValue(*raw);
        if (!level) return;
        // Cleared on every tap, the selected chip's too.
        if (actions_.clearAiLevelMessage) actions_.clearAiLevelMessage();
        next.aiLevel = *level;
    } else {
        return;
    }
    // Reached only with a valid change; a callback that is not set is skipped.
    if (actions_.setSettings) actions_.setSettings(next);
}

}  // namespace tabloom
