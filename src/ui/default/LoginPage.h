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
    // "shown", "setEmail" [text], "setCode" [text], "sendCode", "login"
    // (each only while its button is enabled), "focus" ["email" | "code" |
    // ""] (the user moved the keyboard), "submitEmail" (the e-mail's return
    // key: sends where "sendCode" would and moves on to the code only once a
    // code is on its way; else nothing, so what is typed next stays in the
    // e-mail field).
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

    bool sendEnabled() const;
    bool loginEnabled() const;

private:
    std::shared_ptr<AppModel> model_;
    std::string email_;
    std::string code_;
    // The field with the keyboard, as the view reports it and Return moves it.
    std::string focus_;
    ModelWatch watch_{[this] { notifyChanged(); }};
};

}  // namespace tabloom
