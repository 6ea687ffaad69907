#pragma once

#include <memory>
#include <string>

#include "ui/common/ModelWatch.h"
#include "ui/common/PageModel.h"

namespace tabloom {

class AppModel;

// The QV sign-in page: the two typed texts are the page's; requests,
// message, countdown and busy flag are the model's. Unlike the default page,
// both buttons wait for an address that reads as an e-mail address.
class QVLoginPage final : public PageModel {
public:
    explicit QVLoginPage(std::shared_ptr<AppModel> model);

    ViewState snapshot() const override;
    // "shown", "setEmail" [text], "setCode" [text], "sendCode", "login"
    // (each only while its button is enabled), "focus" ["email" | "code" |
    // ""] (the user moved the keyboard), "submitEmail" (the e-mail's return
    // key, as on the default page: nothing unless a code goes out).
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

private:
    bool sendEnabled() const;
    bool loginEnabled() const;

    std::shared_ptr<AppModel> model_;
    std::string email_;
    std::string code_;
    // The field with the keyboard, as the view reports it and Return moves it.
    std::string focus_;
    ModelWatch watch_{[this] { notifyChanged(); }};
};

}  // namespace tabloom
