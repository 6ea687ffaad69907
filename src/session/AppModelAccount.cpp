// The account side of the session model: code sign-in with its countdown,
// sign-out, the profile refresh, the display cache and the expiry state.
#include <algorithm>
#include <ctime>

#include "core/AppSettings.h"
#include "core/MachineID.h"
#include "core/TextUnits.h"
#include "link/ShownText.h"
#include "platform/files/Defaults.h"
#include "session/AppModel.h"

namespace tabloom {
namespace {

// Seconds before another code may be requested. The countdown starts at this value and drops by
// one per second, so 60 reaches 0 on the 60th tick.
constexpr double verifyCodeCooldownSec = 60;
// Used as both the first delay and the period of the timer that recomputes expiringSoon.
constexpr double expiryWatchSec = 60;

// system_clock counts nanoseconds in 64 bits: keep a token's far-off expiry
// within its range.
AppModel::Date dateFromUnix(double seconds) {
    // 9e9 seconds is 9e18 nanoseconds, which stays below the signed 64-bit limit of about 9.22e18.
    // The cast below therefore cannot overflow.
    seconds = std::clamp(seconds, -9.0e9, 9.0e9);
    return AppModel::Date(
        std::chrono::duration_cast<AppModel::Date::duration>(std::chrono::duration<double>(seconds)));
}

// Inverse of dateFromUnix, giving fractional Unix seconds. expiryNotice uses it to pass
// loginExpiry to x9ExpiryNotice.
double unixFromDate(AppModel::Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// Pads hours and minutes for loginExpiryText: 7 becomes "07" and 12 stays "12".
std::string twoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// An account name the service sends is shown on one line and kept in the
// settings file, which every later write rewrites: real ones are e-mail
// addresses (at most 254 characters) or short identifiers.
std::string boundedName(const std::string& name) { return ShownText::line(name); }

}  // namespace

// Shows the last known account from stored values before any network answer arrives. Every key
// goes through accountKey.
void AppModel::restoreAccountDisplay() {
    plat::Defaults& defaults = *services_.defaults;
    const std::string stored = defaults.string(accountKey("accountName")).value_or("");
    accountName = boundedName(stored);
    // A name stored whole by an earlier version is cut once, for good.
    if (*accountName != stored) defaults.set(accountKey("accountName"), *accountName);
    gas = defaults.integer(accountKey("gas")).value_or(0);
    gasKnown = defaults.object(accountKey("gas")).has_value();
    handCost = defaults.integer(accountKey("handCost")).value_or(0);
}

// Empty when the configured endpoint yields no HTTP base. Each network action below then stops
// with a message or silently.
std::optional<std::string> AppModel::accountBase() const { return x9HTTPBase(settings_->x9Endpoint()); }

// First sign-in step. It validates the address, asks the service to mail a code, and on success
// unlocks login() and starts the resend cooldown.
void AppModel::sendVerifyCode(const std::string& email) {
    if (!x9IsValidEmail(email)) {
        loginMessage = "请输入有效邮箱";
        return;
    }
    auto base = accountBase();
    if (!base) {
        loginMessage = "登录服务地址未配置,请安装最新版本";
        return;
    }
    // The generation is only noted here, not bumped. A later login, requireLogin or invalidation
    // makes this answer stale.
    const std::uint64_t noted = authGeneration_;
    loginBusy = true;
    // The service callback only hops onto the model's queue. The weak pointer lets the model go
    // away while the request is pending.
    credentials_->sendCode(*base, TextUnits::trimmed(email), [weak = weak_from_this(), noted](auto error) {
        auto model = weak.lock();
        if (!model) return;
        model->queue()->async([weak, noted, error] {
            auto self = weak.lock();
            // A changed generation means the sign-in state was reset after this request. Clearing
            // loginBusy then would clear the flag of a newer request.
            if (!self || self->authGeneration_ != noted) return;
            self->loginBusy = false;
            if (error) {
                self->loginMessage = error->hint();
                return;
            }
            self->loginMessage = "验证码已发送至邮箱";
            self->verifyCodeSent = true;
            self->startVerifyCodeCountdown();
        });
    });
}

// Each successful send restarts the countdown from full. Cancelling the old timer first keeps two
// timers from ticking in the same second.
void AppModel::startVerifyCodeCountdown() {
    if (cooldownTimer_) cooldownTimer_->cancel();
    verifyCodeCooldown = static_cast<int>(verifyCodeCooldownSec);
    // The tick ends its own timer, also when the model is gone.
    auto timer = std::make_shared<plat::WorkItemPtr>();
    *timer = queue()->repeating(1.0, 1.0, [weak = weak_from_this(), timer] {
        // The closure holds a shared pointer to its own handle, so the tick can cancel itself.
        auto self = weak.lock();
        // Counts 60 down to 1. The tick that finds 1, or finds no model, writes 0 and stops.
        if (self && *self->verifyCodeCooldown > 1) {
            self->verifyCodeCooldown = *self->verifyCodeCooldown - 1;
            return;
        }
        if (self) self->verifyCodeCooldown = 0;
        (*timer)->cancel();
    });
    // Kept so that the next send and invalidateAuthenticationCallbacks can cancel the timer.
    cooldownTimer_ = *timer;
}

// Second sign-in step. It only proceeds after a code was sent, since invalidation resets
// verifyCodeSent.
void AppModel::login(const std::string& email, const std::string& code) {
    if (!*verifyCodeSent) {
        loginMessage = "请先点「发送验证码」并填写收到的验证码";
        return;
    }
    const std::string address = TextUnits::trimmed(email);
    const std::string verifyCode = TextUnits::trimmed(code);
    if (!x9IsValidEmail(address) || verifyCode.empty()) {
        loginMessage = "请填写邮箱和验证码";
        return;
    }
    auto base = accountBase();
    if (!base) {
        loginMessage = "登录服务地址未配置,请安装最新版本";
        return;
    }
    // Bumped, unlike in sendVerifyCode. Any send-code answer or earlier login answer still in
    // flight then fails its generation check and is dropped.
    const std::uint64_t noted = ++authGeneration_;
    loginBusy = true;
    credentials_->login(*base, address, verifyCode, [weak = weak_from_this(), noted, address](auto error) {
        auto model = weak.lock();
        if (!model) return;
        model->queue()->async([weak, noted, address, error] {
            auto self = weak.lock();
            if (!self || self->authGeneration_ != noted) return;
            self->loginBusy = false;
            if (error) {
                self->loginRequired = true;
                self->loginMessage = error->hint();
                return;
            }
            // On success the typed address is shown and stored until fetchProfile replaces it. The
            // expiry is recomputed from the new token before the profile, platforms, session and
            // HUD follow.
            self->loginRequired = false;
            self->accountName = boundedName(address);
            self->services_.defaults->set(self->accountKey("accountName"), *self->accountName);
            self->refreshExpiryState();
            self->loginMessage = "登录成功";
            self->log_.log("共用账号登录成功");
            self->fetchProfile();
            self->refreshOpenPlatforms("登录成功");
            self->startSessionIfPossible();
            self->updateLocalHUD();
        });
    });
}

void AppModel::refreshLoginState() {
    // Sign-in is required when the stored token needs refreshing within loginMarginSec seconds of
    // now.
    loginRequired = services_.tokenNeedsRefresh(credentials_->token(), nowMs() / 1000, loginMarginSec);
    loginMessage = *loginRequired ? "登录你的账号" : "登录凭证有效";
    refreshExpiryState();
}

// Bumping the generation turns every pending sendVerifyCode, login and fetchProfile callback into
// a no-op. The flags and the countdown then return to their signed-out values.
void AppModel::invalidateAuthenticationCallbacks() {
    ++authGeneration_;
    profileRefreshing = false;
    profileRefreshFailed = false;
    bindingPlatform_.reset();
    bindingError_.clear();
    loginBusy = false;
    verifyCodeSent = false;
    if (cooldownTimer_) cooldownTimer_->cancel();
    cooldownTimer_.reset();
    verifyCodeCooldown = 0;
}

// Full sign-out. It ends the session, drops the token, and clears the shown and stored account
// values.
void AppModel::requireLogin(const std::string& message) {
    invalidateAuthenticationCallbacks();
    endSession("需要登录", true);
    pineappleAiLevelMessage = "";
    credentials_->invalidate();
    loginRequired = true;
    loginMessage = message;
    accountName = "";
    gas = 0;
    gasKnown = false;
    handCost = 0;
    // Hand costs of the other platforms stay.
    std::vector<std::string> keys;
    // Builds 12 keys from 3 scopes times 4 names, for example "tabloom.account.wpk.gas".
    for (const char* scope : {"shared", "wpk", "aa"})
        for (const char* name : {"accountName", "gas", "expires", "handCost"})
            keys.push_back(std::string("tabloom.account.") + scope + "." + name);
    services_.defaults->remove(keys);
    loginExpiry = std::nullopt;
    expiringSoon = false;
    // The next account starts without this one's report on screen.
    logReportBusy = false;
    logReportOK = false;
    logReportMessage = "";
    updateLocalHUD();
}

X9ExpiryNotice AppModel::expiryNotice() const {
    std::optional<double> expiry;
    // x9ExpiryNotice also receives whether the user is signed in, which is the negation of
    // loginRequired.
    if (*loginExpiry) expiry = unixFromDate(**loginExpiry);
    return x9ExpiryNotice(expiry, nowMs() / 1000, !*loginRequired, loginMarginSec);
}

void AppModel::reloginForExpiry() {
    // The expired case gets the shared expiry message. Any other kind, including none, gets the
    // "about to expire" text.
    requireLogin(expiryNotice().kind == X9ExpiryNotice::Case::expired ? loginExpiredMessage
                                                                      : "登录即将到期，请重新登录");
}

void AppModel::fetchProfile() {
    auto base = accountBase();
    if (!base) return;
    // Not bumped. When called from login, this call shares login's generation, so the answer still
    // counts.
    const std::uint64_t noted = authGeneration_;
    profileRefreshing = true;
    profileRefreshFailed = false;
    // The answer may come at once (no token): it still waits for the queue.
    credentials_->fetchAccount(*base, [weak = weak_from_this(), noted](X9Login::Result<X9AccountInfo> result) {
        auto model = weak.lock();
        if (!model) return;
        model->queue()->async([weak, noted, result] {
            auto self = weak.lock();
            if (!self || self->authGeneration_ != noted) return;
            self->profileRefreshing = false;
            // Covers loginRequired being set without a generation bump, for example by
            // refreshLoginState.
            if (*self->loginRequired) return;
            if (auto* error = std::get_if<X9LoginError>(&result)) {
                // A 401 means the service rejects the token, so the user is signed out. Any other
                // error only flags the failure and keeps the cached display.
                if (*error == X9LoginError::otherBusiness(401)) return self->requireLogin(loginExpiredMessage);
                self->profileRefreshFailed = true;
                return;
            }
            const auto& info = std::get<X9AccountInfo>(result);
            // The name prefers email, then uid, then userID. For example, an empty email with uid
            // "u1" gives "u1".
            self->accountName =
                boundedName(!info.email.empty() ? info.email : !info.uid.empty() ? info.uid : info.userID);
            self->gas = info.gas;
            self->gasKnown = true;
            plat::Defaults& defaults = *self->services_.defaults;
            defaults.set(self->accountKey("accountName"), *self->accountName);
            defaults.set(self->accountKey("gas"), info.gas);
            // Only positive expiries are cached, which matches the fallback in refreshExpiryState
            // that ignores non-positive values.
            if (info.expires > 0) defaults.set(self->accountKey("expires"), static_cast<double>(info.expires));
            self->refreshExpiryState();
        });
    });
}

void AppModel::refreshExpiryState() {
    // The token's own expiry wins. The cached expires value is used only when none can be read
    // from the token.
    std::optional<double> expiry = x9JWTExpiry(credentials_->token());
    if (!expiry) {
        auto cached = services_.defaults->number(accountKey("expires"));
        if (cached && *cached > 0) expiry = cached;
    }
    loginExpiry = expiry ? std::optional<Date>(dateFromUnix(*expiry)) : std::nullopt;
    auto notice = expiryNotice().kind;
    // True for both the soon and expired kinds, so an already expired login still counts as
    // expiring.
    expiringSoon = notice == X9ExpiryNotice::Case::soon || notice == X9ExpiryNotice::Case::expired;
}

void AppModel::startExpiryWatch() {
    // Only one watch timer is ever created. Nothing in this code cancels it.
    if (expiryTimer_) return;
    expiryTimer_ = queue()->repeating(expiryWatchSec, expiryWatchSec, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->refreshExpiryState();
    });
}

std::string AppModel::loginPlatformName() const {
    // ddz platforms sign in as "kvto". Every other platform goes through x9PlatformIdentity with
    // "wpk" as its second argument.
    if (GameCatalog::ddzPlatforms().contains(*platform)) return "kvto";
    return x9PlatformIdentity(*platform, "wpk");
}

std::string AppModel::remainingHandsText() const {
    // A hand cost below 1 shows "--", which also avoids dividing by zero. Otherwise integer
    // division is used: gas 250 and cost 30 give "8".
    if (*handCost < 1) return "--";
    return std::to_string(*gas / *handCost);
}

std::string AppModel::loginExpiryText() const {
    if (!*loginExpiry) return "--";
    // Rendered in local time as month, day, hour and minute, for example 3月5日 07:04. tm_mon counts
    // from 0, hence the +1.
    std::time_t seconds = Date::clock::to_time_t(**loginExpiry);
    std::tm local{};
    localtime_r(&seconds, &local);
    return std::to_string(local.tm_mon + 1) + "月" + std::to_string(local.tm_mday) + "日 " + twoDigits(local.tm_hour) +
           ":" + twoDigits(local.tm_min);
}

std::string AppModel::expiryNoticeText() const {
    X9ExpiryNotice notice = expiryNotice();
    // Only the soon kind leaves the switch. It builds a text carrying the minutes left.
    switch (notice.kind) {
        case X9ExpiryNotice::Case::none: return "";
        case X9ExpiryNotice::Case::expired: return loginExpiredMessage;
        case X9ExpiryNotice::Case::soon: break;
    }
    return "登录还有 " + std::to_string(notice.minutesLeft) + " 分钟到期，建议现在重新登录";
}

}  // namespace tabloom
