/*
 * Sign-in state for the account service. Each request gets a fresh transport from makeHTTP, and
 * its answer comes back as a step that runs on the main queue only while the object lives and the
 * generation noted at sending is still current. login advances generation and mirrors it into
 * signIns_ before keepToken saves the token on the keychain queue. invalidate advances both, so
 * answers still in flight are dropped and a save that races the sign-out removes its own token.
 */
#include "session/X9Credentials.h"

#include "platform/secrets/Keychain.h"
#include "session/KeychainX9TokenStorage.h"
#include "session/URLSessionX9HTTP.h"
#include "shared/BuildEnvironment.h"

namespace tabloom {

// A main queue given here also takes the keychain work, so every step then runs on that one queue.
X9Credentials::X9Credentials(std::string configToken, std::string deviceID, const std::string& platform,
                             std::shared_ptr<X9TokenStorage> storage, HTTPFactory httpFactory,
                             plat::QueuePtr mainQueue)
    : log("nx.varrel.qadi", "login"),
      store(std::move(storage), platform),
      makeHTTP(httpFactory ? std::move(httpFactory)
                           : HTTPFactory([](const std::string& base) { return std::make_shared<URLSessionX9HTTP>(base); })),
      fallback(std::move(configToken)),
      machineID_(std::move(deviceID)),
      mainQueue_(mainQueue ? mainQueue : plat::mainQueue()),
      keychainQueue_(mainQueue ? mainQueue : plat::Keychain::changes()) {}

std::shared_ptr<X9Credentials> X9Credentials::forApplication(const std::string& machineID,
                                                             const std::string& legacyPlatform) {
    return std::make_shared<X9Credentials>(
        "", machineID, legacyPlatform,
        std::make_shared<KeychainX9TokenStorage>(BuildEnvironment::keychainService("wstoken")));
}

std::string X9Credentials::token() {
    // load may first move a legacy token into the shared account.
    if (auto stored = store.load()) return *stored;
    // An empty result is what fetchAccount and bindPlatform treat as signed out.
    return X9Login::isUsableToken(fallback) ? fallback : std::string();
}

std::function<void(X9Credentials::Step)> X9Credentials::delivery(std::uint64_t noted,
                                                                 std::optional<std::string> sentWith) {
    return [weak = weak_from_this(), queue = mainQueue_, noted, sentWith = std::move(sentWith)](Step step) {
        auto run = [weak, noted, sentWith, step = std::move(step)] {
            auto self = weak.lock();
            // A sign-in or sign-out since sending has moved generation past noted, so the step is
            // dropped and its completion never runs.
            if (!self || self->generation != noted) return;
            if (sentWith && self->token() != *sentWith) return;
            step(*self);
        };
        // When already on the main queue, the step runs at once instead of waiting a turn.
        if (queue->isCurrent())
            run();
        else
            queue->async(std::move(run));
    };
}

void X9Credentials::sendCode(const std::string& base, const std::string& email, ErrorCompletion completion) {
    // Sending a code starts no new sign-in, so it notes the current generation without advancing
    // it.
    auto deliver = delivery(generation, std::nullopt);
    X9Login(makeHTTP(base)).sendVerifyCode(email, [deliver, completion = std::move(completion)](auto error) {
        deliver([completion, error](X9Credentials&) { completion(error); });
    });
}

void X9Credentials::login(const std::string& base, const std::string& email, const std::string& verifyCode,
                          ErrorCompletion completion) {
    // Advancing first drops answers to any earlier request, and signIns_ carries the same number
    // to the keychain thread.
    auto deliver = delivery(++generation, std::nullopt);
    *signIns_ = generation;
    X9Login(makeHTTP(base)).login(email, verifyCode, [deliver, completion = std::move(completion)](auto result) {
        deliver([completion, result](X9Credentials& self) {
            if (auto* error = std::get_if<X9LoginError>(&result)) return completion(*error);
            self.keepToken(std::get<std::string>(result), completion);
        });
    });
}

void X9Credentials::keepToken(const std::string& token, ErrorCompletion completion) {
    auto deliver = delivery(generation, std::nullopt);
    // The store is captured by value, so the keychain thread works on its own copy, which shares
    // one storage object with the original.
    auto keep = [store = store, token, noted = generation, signIns = signIns_, deliver,
                 completion = std::move(completion)]() mutable {
        const bool saved = store.save(token);
        const auto obstacle = saved ? std::nullopt : store.storage->saveObstacle();
        // Signed out (or in again) while the keyring asked: this token is no one's.
        if (!saved || *signIns != noted) store.clear();
        deliver([saved, obstacle, completion](X9Credentials& self) {
            // Whatever the outcome, the configuration token no longer stands in for the account.
            self.fallback.clear();
            if (!saved)
                return completion(obstacle ? X9LoginError::credentialStoreBlocked(*obstacle)
                                           : X9LoginError::of(X9LoginError::Case::credentialStore));
            // A new account has bound nothing yet, so the old platform records are cleared.
            self.boundPlatforms.clear();
            self.log.log("账号登录成功，凭证已安全保存");
            completion(std::nullopt);
        });
    };
    if (keychainQueue_->isCurrent())
        keep();
    else
        keychainQueue_->async(std::move(keep));
}

void X9Credentials::fetchAccount(const std::string& base, AccountCompletion completion) {
    std::string sent = token();
    if (sent.empty()) return completion(X9LoginError::otherBusiness(401));
    // Passing the sent token drops the answer if the stored token changed meanwhile, even within
    // one generation.
    auto deliver = delivery(generation, sent);
    X9Login(makeHTTP(base)).fetchUserInfo(sent, [deliver, completion = std::move(completion)](auto result) {
        deliver([completion, result](X9Credentials&) { completion(result); });
    });
}

void X9Credentials::bindPlatform(const std::string& base, const std::string& platformName,
                                 const std::string& deviceName, ErrorCompletion completion) {
    std::string sent = token();
    if (sent.empty()) return completion(X9LoginError::otherBusiness(401));
    auto deliver = delivery(generation, sent);
    X9Login(makeHTTP(base))
        .bindMachine(sent, machineID_, deviceName, platformName,
                     [deliver, key = boundKey(base, platformName), completion = std::move(completion)](auto error) {
                         deliver([completion, error, key](X9Credentials& self) {
                             // machineAlreadyBound counts as success, so the platform is still
                             // recorded.
                             if (error && error->kind != X9LoginError::Case::machineAlreadyBound) return completion(error);
                             self.boundPlatforms.insert(key);
                             completion(std::nullopt);
                         });
                     });
}

void X9Credentials::invalidate() {
    *signIns_ = ++generation;
    store.clear();
    fallback.clear();
    boundPlatforms.clear();
    log.log("账号凭证及旧平台槽已清除 → 需要重新登录");
}

}  // namespace tabloom
