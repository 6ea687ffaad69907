#pragma once

#include <memory>

#include "ui/common/ModelWatch.h"
#include "ui/common/PageModel.h"
#include "ui/zr/ZRPineappleSettingsCard.h"

namespace tabloom {

class AppModel;

// The default game page's pineapple card: the same chips, labels and rules
// as the ZR skin's card, over the session's settings and AI-level message.
class PineappleCardPage final : public PageModel {
public:
    PineappleCardPage(std::shared_ptr<AppModel> model, ZRPineappleActions actions);

    ViewState snapshot() const override;
    // "earlyAction" [bool], "opSpeed" [raw value], "aiLevel" [raw value].
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

private:
    ZRPineappleSettingsCardPage card() const;

    std::shared_ptr<AppModel> model_;
    ZRPineappleActions actions_;
    ModelWatch watch_{[this] { notifyChanged(); }};
};

}  // namespace tabloom
