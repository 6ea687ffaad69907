#include "ui/common/EmailCodeLoginPage.h"

#include "session/AppModel.h"

namespace tabloom {

EmailCodeLoginPage::EmailCodeLoginPage(std::shared_ptr<AppModel> model) : model_(std::move(model)) {
    watch_.watch(model_->loginMessage, model_->loginBusy, model_->verifyCodeSent, model_->verifyCodeCooldown);
}

void EmailCodeLoginPage::perform(const std::string& action, const std::vector<ViewValue>& arguments) {
    if (action == "shown") {
        model_->refreshLoginState();
    } else if (action == "setEmail") {
        email_ = textArgument(arguments);
    } else if (action == "setCode") {
        code_ = textArgument(arguments);
    } else if (action == "sendCode") {
        // The return keys reach these too, so a disabled button's rule holds for them.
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
