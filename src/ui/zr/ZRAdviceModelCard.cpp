/*
 * Builds the texts of the game page's AI tier card from a selected and an active tier, and turns
 * the view's "select" action back into a tier. The free functions derive the tags, option labels
 * and pending note from the input. The page keeps only the latest input and rebuilds everything
 * from it in each snapshot. A choice goes to the select callback and is not stored, so the card
 * changes only when its owner calls update with new input, which also notifies the view.
 */
#include "ui/zr/ZRAdviceModelCard.h"

namespace tabloom {

std::vector<ZRStatusTag> zrAdviceModelTags(const ZRAdviceModelInput& input) {
    // The active tier's tag comes first; a pending choice adds the warning tag, so the list holds
    // one or two tags.
    std::vector<ZRStatusTag> tags{{"当前生效：" + std::string(input.active.title()) + "档", ZRTone::success, "bolt"}};
    if (input.pending())
        tags.push_back({"已选：" + std::string(input.selected.title()) + "档 · 下一手生效", ZRTone::warning, "clock"});
    return tags;
}

std::string zrAdviceModelOptionLabel(AdviceModelSetting option, const ZRAdviceModelInput& input) {
    std::string label = "AI 档位 " + std::string(option.title()) + "，" + std::string(option.detail());
    // Only the selected option gets a suffix, and it mentions the next hand only while the
    // selection differs from the active tier.
    if (option == input.selected) label += input.pending() ? "，已选择，下一手生效" : "，已选择";
    return label;
}

std::string zrAdviceModelPendingNote(const ZRAdviceModelInput& input) {
    return input.pending() ? "本手继续使用" + std::string(input.active.title()) + "档" : "";
}

ZRAdviceModelCardPage::ZRAdviceModelCardPage(ZRAdviceModelInput input, std::function<void(AdviceModelSetting)> select)
    : input_(input), select_(std::move(select)) {}

void ZRAdviceModelCardPage::update(ZRAdviceModelInput input) {
    input_ = input;
    notifyChanged();
}

ViewState ZRAdviceModelCardPage::snapshot() const {
    std::vector<std::string> tagTexts, tagTones, tagSymbols;
    for (const ZRStatusTag& tag : zrAdviceModelTags(input_)) {
        tagTexts.push_back(tag.text);
        tagTones.push_back(zrToneName(tag.tone));
        tagSymbols.push_back(tag.symbol);
    }
    std::vector<std::string> keys, titles, details, labels;
    // The four lists run in parallel in allCases order, so index i of keys, titles, details and
    // labels describes the same option.
    for (AdviceModelSetting option : AdviceModelSetting::allCases()) {
        keys.emplace_back(option.rawValue());
        titles.emplace_back(option.title());
        details.emplace_back(option.detail());
        labels.push_back(zrAdviceModelOptionLabel(option, input_));
    }
    return {{"tagTexts", tagTexts},       {"tagTones", tagTones},
            {"tagSymbols", tagSymbols},   {"optionKeys", keys},
            {"optionTitles", titles},     {"optionDetails", details},
            {"optionLabels", labels},     {"selectedKey", std::string(input_.selected.rawValue())},
            {"pendingNote", zrAdviceModelPendingNote(input_)}};
}

void ZRAdviceModelCardPage::perform(const std::string& action, const std::vector<ViewValue>& arguments) {
    // Other actions, a missing or non-string argument and a missing callback are ignored, and so
    // is a raw value that fromRawValue rejects.
    if (action != "select" || arguments.empty()) return;
    const auto* raw = std::get_if<std::string>(&arguments[0]);
    if (!raw || !select_) return;
    if (auto option = AdviceModelSetting::fromRawValue(*raw)) select_(*option);
}

}  // namespace tabloom
