// A hostile account service against the session model with the real HTTP
// transport and the token in a real keyring: answers that are too deep, too
// large, carry an unsendable token or claim success under a redirect. Each
// case must end as a failure on the form, within bounded memory, with
// nothing stored.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "integration/KeyringModel.h"
#include "platform/secrets/Keychain.h"
#include "session/URLSessionX9HTTP.h"
#include "standin/AccountService.h"
#include "support/PeakGrowth.h"
#include "support/PrivateKeyring.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using standin::AccountService;
using standin::ScriptedReply;
using test::KeyringModel;

const std::string email = "person@example.com";
const std::string verifyCode = "123456";
// The message the form shows when the transport fails or a reply cannot be used; every over-cap or
// too-deep reply below is expected to end with it rather than with a business error.
const std::string transportHint = "网络不可达或响应异常";

// Growth of resident memory that a hostile answer may cause: a generous
// margin over the transport's 64 KiB reply cap.
constexpr long kMemoryBoundKiB = 64 * 1024;

using test::PeakGrowth;

// {"code":0,"data":{"a":{"a":...}}} with `depth` objects inside "data".
std::string nestedReply(std::size_t depth) {
    // For depth 2 the result is {"code":0,"data":{"a":{"a":0}}}: the prefix is 17 characters and
    // each level adds 6, so the length is 19 + 6 × depth.
    std::string text = R"({"code":0,"data":)";
    // Each level appends five characters of {"a": and one closing brace, and "0" plus the outer
    // "}" add the last two, so the string is allocated once.
    text.reserve(text.size() + depth * 6 + 2);
    for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
    text += "0";
    text.append(depth, '}');
    // The final brace closes the outer object that the prefix opened.
    return text + "}";
}

// A hostile reply body with a label; the label goes to SCOPED_TRACE so that a failure names the
// body that caused it.
struct Hostile {
    std::string name;
    std::string body;
};

// By 19 + 6 × depth, 100000 levels give 600,019 bytes, far over 64 KiB, while 10000 levels give
// 60,019 bytes, under 65,536, so that body is read whole and must be refused for its depth. The
// cast truncates 15.9 MiB to 16,672,358 bytes of unclosed brackets.
std::vector<Hostile> hostileBodies() {
    return {
        {"100000 nested objects (600 KB)", nestedReply(100000)},
        {"10000 nested objects, under the reply cap", nestedReply(10000)},
        {"15.9 MiB of [", std::string(static_cast<std::size_t>(15.9 * 1024 * 1024), '[')},
    };
}

// The private session's keyring, the service with a fixed code and a
// signed-out model talking to it.
struct Setup {
    // Members are built first in declaration order, so the keychain and the service already exist
    // here; the model is made only if a keychain was obtained.
    Setup() {
        service.setVerifyCode(verifyCode);
        if (keys) app = std::make_unique<KeyringModel>(service.port(), keys);
    }
    // When no keychain comes back, app stays null and each check stops at its
    // ASSERT_TRUE(setup.app).
    std::shared_ptr<plat::Keychain> keys = plat::SecretServiceKeychain::connect(10.0);
    AccountService service;
    // Declared last, so it is destroyed first, before the service it talks to and the keychain it
    // shares.
    std::unique_ptr<KeyringModel> app;
};

// Sends a code the service accepts, so that a sign-in may follow.
void requestCode(KeyringModel& app) {
    // A fatal assertion in this helper returns only from the helper; the calling check goes on,
    // with gtest recording the failure.
    app.model().sendVerifyCode(email);
    ASSERT_TRUE(app.runUntil([&] { return !*app.model().loginBusy; }));
    ASSERT_TRUE(*app.model().verifyCodeSent);
}

void signIn(KeyringModel& app) {
    requestCode(app);
    app.model().login(email, verifyCode);
    // Waits for both flags, so the next step starts only after the login and any profile refresh
    // have ended.
    ASSERT_TRUE(app.runUntil([&] { return !*app.model().loginBusy && !*app.model().profileRefreshing; }));
    ASSERT_EQ(*app.model().loginMessage, "登录成功");
}

std::optional<X9LoginError> bindOnce(KeyringModel& app, const std::string& base) {
    // The outer optional records whether the completion ran; the inner one is the completion's
    // result, where nullopt means the bind succeeded.
    std::optional<std::optional<X9LoginError>> outcome;
    app.credentials->bindPlatform(base, "wpk", "desk", [&](auto error) { outcome = error; });
    EXPECT_TRUE(app.runUntil([&] { return outcome.has_value(); }));
    // If the completion never ran, the credentialStore case comes back, which none of the checks
    // expect, so their comparison fails as well.
    return outcome.value_or(X9LoginError::of(X9LoginError::Case::credentialStore));
}

void checkUnsendableTokens(const std::filesystem::path&, pid_t) {
    Setup setup;
    ASSERT_TRUE(setup.app);
    auto& keys = setup.keys;
    auto& service = setup.service;
    // Six tokens: 60000 characters, 8193 characters (one past 8 KiB), a CR LF that would open a
    // new header, a lone LF, an embedded NUL kept by the explicit length 7, and 100000 characters.
    // Only the last makes the JSON reply longer than 64 KiB.
    const std::string tokens[] = {std::string(60000, 't'), std::string(8 * 1024 + 1, 't'),
                                  "h.p.s\r\nX-Injected: 1", "h.p.s\nX", std::string("h.p.s\0x", 7),
                                  std::string(100000, 't')};
    {
        KeyringModel& app = *setup.app;
        requestCode(app);
        for (const auto& token : tokens) {
            // The token travels as a JSON string, so its control characters are escaped in the
            // body and appear raw only once the model decodes it.
            const std::string reply = json{{"code", 0}, {"data", {{"access_token", token}}}}.dump();
            // Each round scripts the token endpoint again, while the single requestCode above
            // serves every login attempt.
            service.script("/api/v1/token", ScriptedReply{200, reply});
            app.model().login(email, verifyCode);
            ASSERT_TRUE(app.runUntil([&] { return !*app.model().loginBusy; }));
            // A reply over the cap fails before its token is read.
            EXPECT_EQ(*app.model().loginMessage, reply.size() > plat::kHttpMaxResponseBytes
                                                     ? transportHint
                                                     : std::string("服务端返回业务错误 code=0"))
                << token.size();
            // After each refusal the form stays signed out and shows no account name.
            EXPECT_TRUE(*app.model().loginRequired);
            EXPECT_EQ(app.storedToken(), std::nullopt);
            EXPECT_EQ(*app.model().accountName, "");
        }
    }
    // Such a token already stored counts as none: the user signs in again.
    for (const auto& token : tokens) {
        // Clearing the entry first leaves exactly one stored token per round, and add's status is
        // checked so that a failed write cannot pass for a refusal.
        keys->remove(test::tokenService, "v2.shared");
        ASSERT_EQ(keys->add(test::tokenService, "v2.shared", Bytes(token.begin(), token.end())),
                  plat::KeychainStatus::success);
        // A fresh model reads the keyring when it is built; with any of these tokens it must start
        // signed out.
        KeyringModel app(service.port(), keys);
        EXPECT_TRUE(*app.model().loginRequired) << token.size();
        EXPECT_EQ(app.credentials->token(), "");
        // The model built before these entries is checked too and still holds no token.
        EXPECT_EQ(setup.app->credentials->token(), "");
    }
}

TEST(HostileAccountService, ATokenNoHeaderCanCarryIsNeverStoredAndAStoredOneAsksForSignIn) {
    test::runWithPrivateKeyring(
        "HostileAccountService.ATokenNoHeaderCanCarryIsNeverStoredAndAStoredOneAsksForSignIn",
        checkUnsendableTokens);
}

void checkDeepAndLargeReplies(const std::filesystem::path&, pid_t) {
    Setup setup;
    ASSERT_TRUE(setup.app);
    auto& service = setup.service;
    KeyringModel& app = *setup.app;
    AppModel& model = app.model();

    // Each body is served first to the code request and then to the login; both must fail with the
    // transport hint while memory grows by less than kMemoryBoundKiB, which is 64 MiB counted in
    // KiB.
    for (const auto& hostile : hostileBodies()) {
        SCOPED_TRACE(hostile.name);
        {
            // Built before the request, so its peak covers receiving and parsing the reply.
            PeakGrowth growth;
            service.script("/api/v1/user/verify_code", ScriptedReply{200, hostile.body});
            model.sendVerifyCode(email);
            ASSERT_TRUE(app.runUntil([&] { return !*model.loginBusy; }));
            EXPECT_EQ(*model.loginMessage, transportHint);
            EXPECT_LT(growth.kib(), kMemoryBoundKiB);
        }
        {
            // A login needs a sent code; it is requested before the meter starts, so that ordinary
            // exchange is not counted.
            requestCode(app);
            PeakGrowth growth;
            service.script("/api/v1/token", ScriptedReply{200, hostile.body});
            model.login(email, verifyCode);
            ASSERT_TRUE(app.runUntil([&] { return !*model.loginBusy; }));
            EXPECT_EQ(*model.loginMessage, transportHint);
            EXPECT_EQ(app.storedToken(), std::nullopt);
            EXPECT_LT(growth.kib(), kMemoryBoundKiB);
        }
    }

    // A real sign-in after the failures; its token is kept to show at the end that hostile profile
    // and bind replies leave it unchanged.
    signIn(app);
    const std::string signedIn = *app.storedToken();
    for (const auto& hostile : hostileBodies()) {
        SCOPED_TRACE(hostile.name);
        {
            PeakGrowth growth;
            service.script("/api/v1/user/info", ScriptedReply{200, hostile.body});
            model.fetchProfile();
            ASSERT_TRUE(app.runUntil([&] { return !*model.profileRefreshing; }));
            EXPECT_TRUE(*model.profileRefreshFailed);
            // The failed refresh keeps the name set at sign-in instead of clearing it.
            EXPECT_EQ(*model.accountName, email);
            EXPECT_LT(growth.kib(), kMemoryBoundKiB);
        }
        {
            PeakGrowth growth;
            service.script("/api/v1/user/bind_machine", ScriptedReply{200, hostile.body});
            // A hostile bind reply counts as a transport error, and the base URL stays unbound.
            EXPECT_EQ(bindOnce(app, service.baseUrl()), X9LoginError::of(X9LoginError::Case::transport));
            EXPECT_FALSE(app.credentials->isBound(service.baseUrl(), "wpk"));
            EXPECT_LT(growth.kib(), kMemoryBoundKiB);
        }
    }
    EXPECT_EQ(app.storedToken(), signedIn);
}

TEST(HostileAccountService, DeepOrHugeRepliesFailAsTransportWithinBoundedMemory) {
    test::runWithPrivateKeyring("HostileAccountService.DeepOrHugeRepliesFailAsTransportWithinBoundedMemory",
                                checkDeepAndLargeReplies);
}

void checkOnlySuccessIn2xx(const std::filesystem::path&, pid_t) {
    Setup setup;
    ASSERT_TRUE(setup.app);
    auto& service = setup.service;
    KeyringModel& app = *setup.app;
    AppModel& model = app.model();
    const std::vector<std::pair<std::string, std::string>> redirect = {{"Location", "https://elsewhere.example/"}};

    // A 307 whose JSON body claims code 0: the model must report the status as the code and must
    // not treat the code as sent.
    service.script("/api/v1/user/verify_code", ScriptedReply{307, R"({"code":0})", "application/json", redirect});
    model.sendVerifyCode(email);
    ASSERT_TRUE(app.runUntil([&] { return !*model.loginBusy; }));
    EXPECT_EQ(*model.loginMessage, "服务端返回业务错误 code=307");
    EXPECT_FALSE(*model.verifyCodeSent);

    // The refused request left no code sent, so a good one is requested before the login.
    requestCode(app);
    // A token the service itself issued, valid for an hour, so the 307 is the only reason left to
    // refuse it.
    const std::string valid = service.issueToken(email, 3600s);
    service.script("/api/v1/token", ScriptedReply{307, json{{"code", 0}, {"data", {{"access_token", valid}}}}.dump(),
                                                  "application/json", redirect});
    model.login(email, verifyCode);
    ASSERT_TRUE(app.runUntil([&] { return !*model.loginBusy; }));
    EXPECT_EQ(*model.loginMessage, "服务端返回业务错误 code=307");
    EXPECT_EQ(app.storedToken(), std::nullopt);
    EXPECT_TRUE(*model.loginRequired);

    // Other codes keep their meaning under an error status.
    service.script("/api/v1/token", ScriptedReply{403, R"({"code":201})"});
    model.login(email, verifyCode);
    ASSERT_TRUE(app.runUntil([&] { return !*model.loginBusy; }));
    // The 403 does not hide code 201: the form shows the message that belongs to that code, not a
    // status-based business error.
    EXPECT_EQ(*model.loginMessage, "验证码错误或已过期,请重新获取");

    // A real sign-in before the profile and bind checks.
    signIn(app);
    service.script("/api/v1/user/info",
                   ScriptedReply{302, json{{"code", 0}, {"data", {{"email", "other@example.com"}, {"gas", 5}}}}.dump()});
    model.fetchProfile();
    ASSERT_TRUE(app.runUntil([&] { return !*model.profileRefreshing; }));
    EXPECT_TRUE(*model.profileRefreshFailed);
    EXPECT_EQ(*model.accountName, email);
    // The 5 in the redirected body is not applied; gas keeps the value it held before the refresh.
    EXPECT_EQ(*model.gas, 1000);

    service.script("/api/v1/user/bind_machine", ScriptedReply{307, R"({"code":0})", "application/json", redirect});
    // For a bind, a non-2xx status is reported as a business error that carries the status.
    EXPECT_EQ(bindOnce(app, service.baseUrl()), X9LoginError::otherBusiness(307));
    EXPECT_FALSE(app.credentials->isBound(service.baseUrl(), "wpk"));
    // The test expects the next bind to succeed and bind, so the scripted redirect affected only
    // one call and left nothing that blocks a later bind.
    EXPECT_EQ(bindOnce(app, service.baseUrl()), std::nullopt);
    EXPECT_TRUE(app.credentials->isBound(service.baseUrl(), "wpk"));
}

TEST(HostileAccountService, OnlyA2xxReplyCountsAsSuccess) {
    test::runWithPrivateKeyring("HostileAccountService.OnlyA2xxReplyCountsAsSuccess", checkOnlySuccessIn2xx);
}

// What the transport hands back for one request; the completion may run at once.
std::optional<json> requestOnce(URLSessionX9HTTP& http, const std::string& method, const std::string& path,
                                std::optional<json> body, std::optional<std::string> bearer) {
    // The promise is shared with the completion, so it lives as long as the completion is held,
    // whether that runs inside request or later on another thread.
    auto promise = std::make_shared<std::promise<std::optional<json>>>();
    auto future = promise->get_future();
    http.request(method, path, std::move(body), std::move(bearer), [promise](auto reply) { promise->set_value(reply); });
    // Throws after 30 s instead of blocking the test run forever.
    if (future.wait_for(30s) != std::future_status::ready) throw std::runtime_error("no completion");
    return future.get();
}

TEST(AccountTransport, ABodilessCallCarriesNoContentTypeAndABodyOneJSON) {
    AccountService service;
    URLSessionX9HTTP http(service.baseUrl());
    requestOnce(http, "POST", "/api/v1/user/info", std::nullopt, service.issueToken(email, 3600s));
    requestOnce(http, "POST", "/api/v1/token", json{{"email", email}, {"verify_code", verifyCode}}, std::nullopt);
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    // A POST with no body must not announce a content type, and its body arrives empty.
    EXPECT_EQ(requests[0].headers.count("content-type"), 0u);
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].headers["content-type"], "application/json");
}

TEST(AccountTransport, TheTokenNeverGoesToAHostOnlyBoostReadsAsLoopback) {
    AccountService service;
    const std::string port = std::to_string(service.port());
    // Two bases that begin with the loopback address but whose host or port is not exactly a
    // loopback host and a number.
    for (const std::string& base : {"http://127.0.0.1.evil.test:" + port, "http://127.0.0.1:" + port + "a"}) {
        URLSessionX9HTTP http(base);
        // With a bearer token present, the transport refuses these bases and yields no reply.
        EXPECT_EQ(requestOnce(http, "POST", "/api/v1/user/info", std::nullopt, std::string("secret")), std::nullopt)
            << base;
    }
    // The same request without a token may go: the guard is about the token.
    URLSessionX9HTTP plain("http://127.0.0.1:" + port);
    // The same call without a token does reach the service; the email in the query is
    // percent-encoded.
    EXPECT_NE(requestOnce(plain, "GET", "/api/v1/user/verify_code?email=a%40b.c", std::nullopt, std::nullopt),
              std::nullopt);
    auto requests = service.requests();
    // Only the tokenless request reached the service: neither refused base sent anything, and this
    // request carried no authorization header.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
}

}  // namespace
}  // namespace tabloom
