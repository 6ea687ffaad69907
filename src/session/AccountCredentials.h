#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "session/X9Login.h"

namespace tabloom {

// What the session model uses of the compute-platform credentials; the
// account client implements it.
class AccountCredentials {
public:
    virtual ~AccountCredentials() = default;
    // The device identifier sent when the device is bound.
    virtual std::string machineID() const = 0;
    // The stored token, else the configured one; may move a token of an older
    // keychain account to the shared one.
    virtual std::string token() = 0;

    // The account service at `base`. Answers arrive on the main queue, and
    // never once a later sign-in or sign-out overtook them.
    using ErrorCompletion = std::function<void(std::optional<X9LoginError>)>;
    using AccountCompletion = std::function<void(X9Login::Result<X9AccountInfo>)>;
    virtual void sendCode(const std::string& base, const std::string& email, ErrorCompletion completion) = 0;
    virtual void login(const std::string& base, const std::string& email, const std::string& verifyCode,
                       ErrorCompletion completion) = 0;
    virtual void fetchAccount(const std::string& base, AccountCompletion completion) = 0;
    virtual void bindPlatform(const std::string& base, const std::string& platformName, const std::string& deviceName,
                              ErrorCompletion completion) = 0;
    // Whether this device was bound to `platformName` at `base`.
    virtual bool isBound(const std::string& base, const std::string& platformName) const = 0;
    // Sign-out: drops every pending answer and clears the token.
    virtual void invalidate() = 0;
};

// Builds the credentials over the token store whose legacy accounts follow
// `legacyPlatform`.
using MakeAccountCredentials =
    std::function<std::shared_ptr<AccountCredentials>(const std::string& machineID, const std::string& legacyPlatform)>;

// Whether `token` is unusable at `nowSec` (seconds since 1970) with `marginSec`
// left: empty, or expiring within the margin. A token without a readable
// expiry counts as usable.
using TokenNeedsRefresh = std::function<bool(const std::string& token, double nowSec, double marginSec)>;

}  // namespace tabloom
