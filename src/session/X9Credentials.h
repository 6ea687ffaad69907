#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/DiagLog.h"
#include "platform/base/Queue.h"
#include "session/AccountCredentials.h"
#include "session/X9HTTP.h"
#include "session/X9Login.h"
#include "session/X9TokenStore.h"

namespace tabloom {

// The one way to the account service: owns the token store, builds a
// transport per request and answers on the main queue, but only while the
// answer still belongs to the current sign-in. Every sign-in and sign-out
// advances `generation`; token-bearing answers are also dropped once the
// stored token changed. Main queue only; create it with std::make_shared.
class X9Credentials final : public AccountCredentials, public std::enable_shared_from_this<X9Credentials> {
public:
    using HTTPFactory = std::function<std::shared_ptr<X9HTTP>(const std::string& base)>;

    // No factory: URLSessionX9HTTP. No queue: the process's main queue, and
    // the keychain's thread for storing a token (the keyring may ask the user
    // first, for as long as the user takes); a main queue given serves both.
    X9Credentials(std::string configToken, std::string deviceID, const std::string& platform,
                  std::shared_ptr<X9TokenStorage> storage, HTTPFactory httpFactory = {},
                  plat::QueuePtr mainQueue = nullptr);

    // Sent as "bind_machine_id".
    std::string machineID() const override { return machineID_; }
    // The stored token, else the configuration token; read afresh each time.
    std::string token() override;

    void sendCode(const std::string& base, const std::string& email, ErrorCompletion completion) override;
    // Success stores the token; a store that refuses it gives credentialStore.
    void login(const std::string& base, const std::string& email, const std::string& verifyCode,
               ErrorCompletion completion) override;
    // Without a token: otherBusiness(401) at once, on the caller's thread.
    void fetchAccount(const std::string& base, AccountCompletion completion) override;
    // Records base|platformName once bound (or already bound).
    void bindPlatform(const std::string& base, const std::string& platformName, const std::string& deviceName,
                      ErrorCompletion completion) override;
    bool isBound(const std::string& base, const std::string& platformName) const override {
        return boundPlatforms.contains(boundKey(base, platformName));
    }
    // Sign-out: drops every pending answer and clears the store.
    void invalidate() override;

    // The application's: no configuration token, the token in the keychain
    // under the build's "wstoken" service.
    static std::shared_ptr<X9Credentials> forApplication(const std::string& machineID,
                                                         const std::string& legacyPlatform);

    static std::string boundKey(const std::string& base, const std::string& platformName) {
        return base + "|" + platformName;
    }

    DiagLog log;
    X9TokenStore store;
    HTTPFactory makeHTTP;
    std::string fallback;
    std::uint64_t generation = 0;
    std::set<std::string> boundPlatforms;

private:
    using Step = std::function<void(X9Credentials&)>;
    // Hands a step to the main queue, where it runs while this object lives,
    // the sign-in is still `noted` and, when `sentWith` is given, the token
    // is unchanged.
    std::function<void(Step)> delivery(std::uint64_t noted, std::optional<std::string> sentWith);

    // Stores a signed-in token off the main thread and answers on it.
    void keepToken(const std::string& token, ErrorCompletion completion);

    std::string machineID_;
    plat::QueuePtr mainQueue_;
    plat::QueuePtr keychainQueue_;
    // `generation` as the keychain's thread sees it: a token stored after a
    // sign-out began is removed again there.
    std::shared_ptr<std::atomic<std::uint64_t>> signIns_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace tabloom
