/*
 * Supplies the QV sign-in view state on top of the shared e-mail code login page, reading the busy
 * flag, cooldown and message from the model and the typed address and code from the base class.
 * Both button rules are overridden, and snapshot reports them through those same methods.
 */
#include "ui/qv/QVLoginPage.h"

#include "core/MachineID.h"
#include "session/AppModel.h"

namespace tabloom {

QVLoginPage::QVLoginPage(std::shared_ptr<AppModel> model) : EmailCodeLoginPage(std::move(model)) {}

ViewState QVLoginPage::snapshot() const {
    const bool busy = *model_->loginBusy;
    const int cooldown = *model_->verifyCodeCooldown;
    // A cooldown of 5 shows "5s 后重发"; any value below 1 shows the plain send title.
    return {{"sendTitle", cooldown < 1 ? std::string("获取验证码") : std::to_string(cooldown) + "s 后重发"},
            {"sendEnabled", sendEnabled()},
            {"message", *model_->loginMessage},
            {"busy", busy},
            {"loginTitle", busy ? std::string("请稍候…") : std::string("登录")},
            {"loginEnabled", loginEnabled()},
            {"focus", focus_}};
}

bool QVLoginPage::sendEnabled() const {
    return !*model_->loginBusy && *model_->verifyCodeCooldown < 1 && x9IsValidEmail(email_);
}

// The code counts as typed: blanks enable sign-in and the model answers them.
bool QVLoginPage::loginEnabled() const {
    return !*model_->loginBusy && *model_->verifyCodeSent && x9IsValidEmail(email_) && !code_.empty();
}

}  // namespace tabloom
