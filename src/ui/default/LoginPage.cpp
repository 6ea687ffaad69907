/*
 * Fills the default sign-in page's view state from the model's login values and the page's typed
 * email and code. The button rules are overridden so that any non-empty text enables them, leaving
 * checks to the model. The subtitle and message tone are picked by searching the model's message
 * for fixed phrases.
 */
#include "ui/default/LoginPage.h"

#include "core/AppInfo.h"
#include "session/AppModel.h"
#include "shared/BuildEnvironment.h"

namespace tabloom {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

LoginPage::LoginPage(std::shared_ptr<AppModel> model) : EmailCodeLoginPage(std::move(model)) {}

ViewState LoginPage::snapshot() const {
    const std::string& message = *model_->loginMessage;
    const bool busy = *model_->loginBusy;
    const bool sent = *model_->verifyCodeSent;
    const int cooldown = *model_->verifyCodeCooldown;
    // Expiry is detected only by the message containing this phrase, not by a separate flag.
    const bool expired = contains(message, "登录已过期");
    // A positive cooldown turns the send title into a countdown: 30 gives the resend label
    // followed by "30s". The message is hidden while it equals the default prompt.
    return {{"displayName", BuildEnvironment::string("CFBundleDisplayName")},
            {"subtitle", expired ? std::string("登录已过期，请重新登录") : std::string("使用算力平台邮箱验证码登录")},
            {"subtitleExpired", expired},
            {"sendTitle", cooldown <= 0 ? std::string("发送验证码") : "重发 " + std::to_string(cooldown) + "s"},
            {"sendEnabled", sendEnabled()},
            {"showMessage", message != "登录你的账号"},
            {"message", message},
            {"messageOK", contains(message, "已发送") || contains(message, "成功")},
            {"busy", busy},
            {"loginEnabled", loginEnabled()},
            {"focus", focus_},
            {"showHint", !sent},
            {"versionLine", "v" + AppInfo::version()}};
}

// "Empty" is no characters at all: blanks enable, the model then answers.
bool LoginPage::sendEnabled() const {
    // Cooldown below 1 matches the title's "<= 0" test for integers, so the button enables exactly
    // when the countdown disappears.
    return !*model_->loginBusy && *model_->verifyCodeCooldown < 1 && !email_.empty();
}

bool LoginPage::loginEnabled() const {
    // Unlike sending, login also needs a code to have been sent.
    return !*model_->loginBusy && *model_->verifyCodeSent && !email_.empty() && !code_.empty();
}

}  // namespace tabloom
