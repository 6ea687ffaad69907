#include "ui/qv/QVLoginPage.h"

#include "core/MachineID.h"
#include "session/AppModel.h"

namespace tabloom {

QVLoginPage::QVLoginPage(std::shared_ptr<AppModel> model) : model_(std::move(model)) {
    watch_.watch(model_->loginMessage, model_->loginBusy, model_->verifyCodeSent, model_->verifyCodeCooldown);
}

ViewState QVLoginPage::snapshot() const {
    const bool busy = *model_->loginBusy;
    const int cooldown = *model_->verifyCodeCooldown;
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

void QVLoginPage::perform(const std::string& action, const std::vector<ViewValue>& arguments) {
    if (action == "shown") {
        model_->refreshLoginState();
    } else if (action == "setEmail") {
        email_ = textArgument(arguments);
    } else if (action == "setCode") {
        code_ = textArgument(arguments);
    } else if (action == "sendCode") {
        if (sendEnabled()) model_->sendVerifyCode(email_);
    } else if (action == "login") {
        if (loginEnabled()) model_->login(email_, code_);
    } else if (action == "focus") {
        focus_ = textArgument(arguments);
    } else if (action == "submitEmail") {
        // A refused or disabled send leaves the keyboard where the address is
        // still to be typed; the code field is for a code on its way.
        if (!sendEnabled()) return;
        model_->sendVerifyCode(email_);
        if (*model_->loginBusy) focus_ = "code";
    } else {
        return;
    }
    notifyChanged();
}

}  // namespace tabloom
