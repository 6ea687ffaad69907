#pragma once

#include <functional>
#include <string>

#include "core/PineappleSettings.h"
#include "ui/common/PageModel.h"

namespace tabloom {

struct ZRPineappleInput {
    PineappleSettings settings;
    std::string aiLevelMessage;
};

// What a tap hands the session: the whole settings with one field replaced,
// and, before an AI-level change, the emptied gateway message.
struct ZRPineappleActions {
    std::function<void(const PineappleSettings&)> setSettings;
    std::function<void()> clearAiLevelMessage;
};

// The game page's pineapple settings card.
class ZRPineappleSettingsCardPage final : public PageModel {
public:
    ZRPineappleSettingsCardPage(ZRPineappleInput input, ZRPineappleActions actions);

    void update(ZRPineappleInput input);
    ViewState snapshot() const override;
    // "earlyAction" [bool], "opSpeed" [raw value], "aiLevel" [raw value].
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

private:
    ZRPineappleInput input_;
    ZRPineappleActions actions_;
};

}  // namespace tabloom
