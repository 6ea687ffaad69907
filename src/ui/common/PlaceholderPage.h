#pragma once

#include <string>

#include "ui/common/PageModel.h"

namespace tabloom {

// Stands in for a screen that is not built yet and names it.
class PlaceholderPage final : public PageModel {
public:
    explicit PlaceholderPage(std::string screen) : screen_(std::move(screen)) {}
    ViewState snapshot() const override { return {{"screen", screen_}}; }
    void updateArguments(const ViewState& arguments) override {
        screen_ = textNamed(arguments, "screen");
        notifyChanged();
    }

private:
    std::string screen_;
};

}  // namespace tabloom
