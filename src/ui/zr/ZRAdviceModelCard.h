#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/AdviceModelSetting.h"
#include "ui/common/PageModel.h"
#include "ui/zr/ZRTone.h"

namespace tabloom {

struct ZRAdviceModelInput {
    AdviceModelSetting selected = AdviceModelSetting::vesko;
    AdviceModelSetting active = AdviceModelSetting::vesko;
    bool pending() const { return selected != active; }
};

// The model in force, then, while a choice waits for the next hand, the chosen one.
std::vector<ZRStatusTag> zrAdviceModelTags(const ZRAdviceModelInput& input);
std::string zrAdviceModelOptionLabel(AdviceModelSetting option, const ZRAdviceModelInput& input);
// Empty while nothing is pending.
std::string zrAdviceModelPendingNote(const ZRAdviceModelInput& input);

// The game page's "AI 档位" card.
class ZRAdviceModelCardPage final : public PageModel {
public:
    ZRAdviceModelCardPage(ZRAdviceModelInput input, std::function<void(AdviceModelSetting)> select);

    void update(ZRAdviceModelInput input);
    ViewState snapshot() const override;
    // "select" [raw value].
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

private:
    ZRAdviceModelInput input_;
    std::function<void(AdviceModelSetting)> select_;
};

}  // namespace tabloom
