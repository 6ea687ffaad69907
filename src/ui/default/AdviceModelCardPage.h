#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/AdviceModelSetting.h"
#include "ui/common/ModelWatch.h"
#include "ui/common/PageModel.h"

namespace tabloom {

class AppModel;

struct AdviceModelRowInput {
    AdviceModelSetting selected = AdviceModelSetting::vesko;
    bool pending = false;
};

// The status chip of a model's row and the row's accessibility label.
std::string adviceModelChip(AdviceModelSetting option, const AdviceModelRowInput& input);
std::string adviceModelRowLabel(AdviceModelSetting option, const AdviceModelRowInput& input);

// The default game page's "AI 档位" card: one row per advice model, and
// while a choice waits for the next hand, the model still in force.
class AdviceModelCardPage final : public PageModel {
public:
    using Select = std::function<void(AdviceModelSetting)>;

    AdviceModelCardPage(std::shared_ptr<AppModel> model, Select select);

    ViewState snapshot() const override;
    // "select" [raw value]; the selected row too.
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

private:
    std::shared_ptr<AppModel> model_;
    Select select_;
    ModelWatch watch_{[this] { notifyChanged(); }};
};

}  // namespace tabloom
