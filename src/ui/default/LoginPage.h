#pragma once

#include <memory>
#include <string>

#include "ui/common/ModelWatch.h"
#include "ui/common/PageModel.h"

namespace tabloom {

class AppModel;

// The default sign-in page: the two typed texts are the page's, every
// request, message, countdown and busy flag is the model's.
class LoginPage final : public PageModel {
public:
    explicit LoginPage(std::shared_ptr<AppModel> model);

    ViewState snapshot() const override;
    // "shown", "setEmail" [text], "setCode" [text], "sendCode", "login";
    // the two requests only while their button is enabled.
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

    bool sendEnabled() const;
    bool loginEnabled() const;

private:
    std::shared_ptr<AppModel> model_;
    std::string email_;
    std::string code_;
    ModelWatch watch_{[this] { notifyChanged(); }};
};

}  // namespace tabloom
