/*
 * Turns the model's sign-in state into the sign-in screen's view state and passes the user's
 * actions back to the model. The page keeps only the typed e-mail and code, the last button
 * pressed and the focused field. The busy flag, message, countdown and code-sent flag are read
 * from the model on every snapshot, and the watch on those four values redraws the view when any
 * of them changes. Because the model has one busy flag for both requests, lastAction_ decides
 * whether it belongs to the send button or the login button.
 */
#include "ui/zr/ZRLoginPage.h"

#include "core/AppInfo.h"
#include "session/AppModel.h"
#include "shared/BuildEnvironment.h"
#include "ui/common/LineBreaks.h"

namespace tabloom {
namespace {

// The code after the switch also covers a value outside the enum's cases.
std::string kindName(ZRLoginNote::Kind kind) {
    switch (kind) {
    case ZRLoginNote::Kind::success: return "success";
    case ZRLoginNote::Kind::notice: return "notice";
    case ZRLoginNote::Kind::failure: return "failure";
    case ZRLoginNote::Kind::expired: return "expired";
    case ZRLoginNote::Kind::none: break;
    }
    return "none";
}

// The tone of the note line; none for the kinds that draw no note.
std::string noteTone(ZRLoginNote::Kind kind) {
    // Expired and none get no tone: expired shows as the banner instead of a note line.
    switch (kind) {
    case ZRLoginNote::Kind::success: return zrToneName(ZRTone::success);
    case ZRLoginNote::Kind::notice: return zrToneName(ZRTone::neutral);
    case ZRLoginNote::Kind::failure: return zrToneName(ZRTone::error);
    default: return "";
    }
}

}  // namespace

ZRLoginPage::ZRLoginPage(std::shared_ptr<AppModel> model) : model_(std::move(model)) {
    watch_.watch(model_->loginMessage, model_->loginBusy, model_->verifyCodeSent, model_->verifyCodeCooldown);
}

ZRLoginNote ZRLoginPage::note() const { return zrLoginNote(*model_->loginMessage); }

// Before any button is pressed lastAction_ is empty, so both sending and loggingIn read false even
// while the model is busy.
bool ZRLoginPage::sending() const { return *model_->loginBusy && lastAction_ == Action::send; }

bool ZRLoginPage::loggingIn() const { return *model_->loginBusy && lastAction_ == Action::login; }

// A failure message after a login attempt does not mark the send button failed, because
// lastAction_ is then login.
bool ZRLoginPage::sendFailed() const {
    return !*model_->loginBusy && lastAction_ == Action::send && note().kind == ZRLoginNote::Kind::failure;
}

// Sending outranks the countdown, and the countdown outranks a failure: a cooldown of 42 shows "42
// 秒后重发" even after a failed send.
std::string ZRLoginPage::sendTitle() const {
    if (sending()) return "发送中…";
    if (*model_->verifyCodeCooldown >= 1) return std::to_string(*model_->verifyCodeCooldown) + " 秒后重发";
    if (sendFailed()) return "发送失败 · 重试";
    return "发送验证码";
}

std::optional<ZRTone> ZRLoginPage::sendTone() const {
    // No tone while sending, counting down or with no e-mail typed, so the button is drawn plain
    // in those states.
    if (sending() || *model_->verifyCodeCooldown >= 1 || email_.empty()) return std::nullopt;
    return sendFailed() ? ZRTone::error : ZRTone::info;
}

// "Empty" is no characters at all: blanks enable, the model then answers.
bool ZRLoginPage::sendEnabled() const {
    return !*model_->loginBusy && *model_->verifyCodeCooldown < 1 && !email_.empty();
}

bool ZRLoginPage::loginEnabled() const {
    // Login also needs the model's code-sent flag; a typed code alone does not enable it.
    return !*model_->loginBusy && *model_->verifyCodeSent && !email_.empty() && !code_.empty();
}

ViewState ZRLoginPage::snapshot() const {
    const ZRLoginNote current = note();
    const bool failure = current.kind == ZRLoginNote::Kind::failure;
    const std::string& message = *model_->loginMessage;
    const std::optional<ZRTone> tone = sendTone();
    std::string focus;
    if (focus_) focus = *focus_ == Field::email ? "email" : "code";
    // emailInvalid needs the exact failure message, while codeInvalid accepts any failure message
    // that contains "验证码错误".
    return {{"displayName", BuildEnvironment::string("CFBundleDisplayName")},
            {"versionLine", "版本 " + AppInfo::version()},
            {"noteKind", kindName(current.kind)},
            {"noteText", current.message},
            {"noteTone", noteTone(current.kind)},
            {"expiredBanner", current.kind == ZRLoginNote::Kind::expired},
            {"expiredDetail", LineBreaks::sentence("重新获取验证码并登录后即可继续使用。")},
            {"emailInvalid", failure && message == "请输入有效邮箱"},
            {"codeInvalid", failure && message.find("验证码错误") != std::string::npos},
            {"sendTitle", sendTitle()},
            {"sendTone", tone ? zrToneName(*tone) : std::string()},
            {"sendEnabled", sendEnabled()},
            {"loginEnabled", loginEnabled()},
            {"loggingIn", loggingIn()},
            {"loginTitle", std::string(loggingIn() ? "登录中…" : "登录")},
            {"showHint", !*model_->verifyCodeSent},
            {"focus", focus}};
}

// The model forgets why sign-in is required when it recomputes the state;
// a reason set before the screen came up (signed out, expired) stays shown.
void ZRLoginPage::shown() {
    // Both values are read before refreshLoginState, which may replace them.
    const bool required = *model_->loginRequired;
    const std::string reason = *model_->loginMessage;
    model_->refreshLoginState();
    const bool isReason = !reason.empty() && reason != "登录你的账号" && reason != "登录凭证有效";
    // The reason is restored only if sign-in was required both before and after the refresh, and
    // only if it is not one of the two default messages that zrLoginNote treats as no note.
    if (required && isReason && *model_->loginRequired) model_->loginMessage = reason;
}

void ZRLoginPage::send() {
    // Recorded before the request, so a busy flag the model raises at once reads as sending, not
    // as logging in.
    lastAction_ = Action::send;
    model_->sendVerifyCode(email_);
}

void ZRLoginPage::perform(const std::string& action, const std::vector<ViewValue>& arguments) {
    if (action == "shown") {
        shown();
    } else if (action == "setEmail") {
        email_ = textArgument(arguments);
    } else if (action == "setCode") {
        code_ = textArgument(arguments);
    } else if (action == "send") {
        // The return keys reach these too, so a disabled button's rule holds for them.
        if (!sendEnabled()) return;
        send();
    } else if (action == "login") {
        if (!loginEnabled()) return;
        // Leaves no field focused while the login request runs.
        focus_.reset();
        lastAction_ = Action::login;
        model_->login(email_, code_);
    } else if (action == "focus") {
        const std::string field = textArgument(arguments);
        if (field == "email") focus_ = Field::email;
        else if (field == "code") focus_ = Field::code;
        else focus_.reset();
    } else if (action == "submitEmail") {
        if (sendEnabled()) send();
        // Focus moves to the code field even when sending was disabled, for example during a
        // cooldown.
        focus_ = Field::code;
    } else if (action == "tapBackground") {
        focus_.reset();
    } else {
        // Unknown actions return without notifying the view.
        return;
    }
    // Every handled action notifies, the text setters included, so the enabled states and titles
    // are recomputed.
    notifyChanged();
}

}  // namespace tabloom
