// The account client against the stand-in account service over real
// sockets, with the token in a real keyring.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <future>

#include "platform/base/SerialQueue.h"
#include "platform/secrets/Keychain.h"
#include "session/KeychainX9TokenStorage.h"
#include "session/URLSessionX9HTTP.h"
#include "session/X9Credentials.h"
#include "session/X9Expiry.h"
#include "standin/AccountService.h"
#include "support/ChildProcess.h"
#include "support/PrivateKeyring.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using LoginCase = X9LoginError::Case;
using standin::AccountService;

constexpr const char* wsTokenService = "com.quorvel.tabloom.test.wstoken";

// Current Unix time in seconds, with its fraction. It is passed as the current time to the expiry
// helpers and compared with token expiry below.
double unixNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

template <typename T>
T await(std::future<T>& future) {
    // A request that never answers fails the test after 30 s instead of blocking it.
    if (future.wait_for(30s) != std::future_status::ready) throw std::runtime_error("no answer");
    return future.get();
}

// Credentials used as the application does: from the main queue only.
class Account {
public:
    // credentials_ is built with queue_. That works only because queue_ is declared before
    // credentials_, and members are initialized in declaration order whatever the initializer list
    // says. Reordering the fields would hand X9Credentials a queue not yet constructed.
    Account(std::shared_ptr<plat::Keychain> keychain, std::string base)
        : base_(std::move(base)),
          credentials_(std::make_shared<X9Credentials>("", "machine-1", "wpk",
                                                       std::make_shared<KeychainX9TokenStorage>(wsTokenService, keychain),
                                                       X9Credentials::HTTPFactory{}, queue_)) {}

    // Each request starts on the queue and blocks the test thread until its completion arrives.
    std::optional<X9LoginError> sendCode(const std::string& email) {
        return call<std::optional<X9LoginError>>([&](auto done) { credentials_->sendCode(base_, email, done); });
    }
    std::optional<X9LoginError> login(const std::string& email, const std::string& code) {
        return call<std::optional<X9LoginError>>([&](auto done) { credentials_->login(base_, email, code, done); });
    }
    X9Login::Result<X9AccountInfo> fetchAccount() {
        return call<X9Login::Result<X9AccountInfo>>([&](auto done) { credentials_->fetchAccount(base_, done); });
    }
    std::optional<X9LoginError> bind(const std::string& platformName) {
        return call<std::optional<X9LoginError>>(
            [&](auto done) { credentials_->bindPlatform(base_, platformName, "desk", done); });
    }
    std::string token() {
        std::string value;
        // Reads go through sync on the same queue, so they run between the credentials' queued
        // tasks rather than alongside them.
        queue_->sync([&] { value = credentials_->token(); });
        return value;
    }
    std::set<std::string> boundPlatforms() {
        std::set<std::string> value;
        queue_->sync([&] { value = credentials_->boundPlatforms; });
        return value;
    }

private:
    // Posts start onto the queue with a completion that fulfils a promise, then waits on the
    // future. The promise is shared, so a late completion can still set it after await has given
    // up.
    template <typename T, typename Start>
    T call(Start start) {
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        queue_->async([start, promise] { start([promise](T value) { promise->set_value(std::move(value)); }); });
        return await(future);
    }

    std::shared_ptr<plat::SerialQueue> queue_ = plat::SerialQueue::make("test.main");
    std::string base_;
    std::shared_ptr<X9Credentials> credentials_;
};

// Reads the token straight from the keychain, under the same service and the v2.shared account,
// bypassing X9Credentials. Any status other than success counts as no token.
std::optional<std::string> storedToken(plat::Keychain& keychain) {
    auto item = keychain.query(wsTokenService, "v2.shared");
    if (item.status != plat::KeychainStatus::success) return std::nullopt;
    return std::string(item.data.begin(), item.data.end());
}

void checkAccountFlows(const std::filesystem::path&, pid_t) {
    std::shared_ptr<plat::Keychain> keychain = plat::SecretServiceKeychain::connect(10.0);
    ASSERT_NE(keychain, nullptr);
    AccountService service;
    Account account(keychain, service.baseUrl());
    const std::string email = "a+b@example.com";

    // A wrong code is refused and stores nothing.
    EXPECT_EQ(account.sendCode(email), std::nullopt);
    auto code = service.sentCode(email);
    ASSERT_TRUE(code);
    // Picks a code sure to differ from the one sent: 111111 if the real code is 000000, otherwise
    // 000000.
    EXPECT_EQ(account.login(email, "000000" == *code ? "111111" : "000000"), X9LoginError::of(LoginCase::verifyCodeWrong));
    EXPECT_EQ(storedToken(*keychain), std::nullopt);

    ASSERT_EQ(account.login(email, *code), std::nullopt);
    auto token = storedToken(*keychain);
    ASSERT_TRUE(token);
    // The token held in memory matches the one written to the keychain.
    EXPECT_EQ(account.token(), *token);
    // With 600 as the margin, a freshly issued token is not yet due for refresh, unlike the 300 s
    // token below.
    EXPECT_FALSE(x9ShouldRefresh(*token, unixNow(), 600));

    auto info = account.fetchAccount();
    ASSERT_TRUE(std::holds_alternative<X9AccountInfo>(info));
    EXPECT_EQ(std::get<X9AccountInfo>(info).email, email);
    EXPECT_EQ(std::get<X9AccountInfo>(info).gas, 1000);
    // The expiry in the profile equals the expiry read from the token itself.
    EXPECT_EQ(static_cast<double>(std::get<X9AccountInfo>(info).expires), *x9JWTExpiry(*token));

    // Bound once; the service's "already bound" on a second try is success too.
    EXPECT_EQ(account.bind("wpk"), std::nullopt);
    EXPECT_EQ(account.bind("wpk"), std::nullopt);
    // Both binds leave a single key, built from the base URL and the platform name.
    EXPECT_EQ(account.boundPlatforms(), (std::set<std::string>{X9Credentials::boundKey(service.baseUrl(), "wpk")}));
    auto requests = service.requests();
    ASSERT_GE(requests.size(), 2u);
    // The last request sent carried the token as a bearer authorization header.
    EXPECT_EQ(requests.back().headers["authorization"], "Bearer " + *token);

    // A token with five minutes left: the banner warns, a sign-in is due.
    service.setTokenLifetime(300s);
    ASSERT_EQ(account.sendCode(email), std::nullopt);
    // The sign-in after setTokenLifetime yields the short-lived token used below.
    ASSERT_EQ(account.login(email, *service.sentCode(email)), std::nullopt);
    auto shortLived = account.token();
    EXPECT_TRUE(x9ShouldRefresh(shortLived, unixNow(), 600));
    // The notice takes the token's expiry, the current time, true and the 600 margin, and reports
    // soon with the minutes left.
    auto notice = x9ExpiryNotice(x9JWTExpiry(shortLived), unixNow(), true, 600);
    EXPECT_EQ(notice.kind, X9ExpiryNotice::Case::soon);
    // Seconds pass between sign-in and this check, so 5 or 4 minutes are both accepted.
    EXPECT_TRUE(notice.minutesLeft == 5 || notice.minutesLeft == 4) << notice.minutesLeft;

    // The service refuses an expired token with a bare 401.
    ASSERT_EQ(keychain->update(wsTokenService, "v2.shared", [&] {
        // Issued with a lifetime of -10 s, the token has expired before it is written. The lambda
        // is invoked on the spot to turn it into the keychain's Bytes.
        auto expired = service.issueToken(email, -10s);
        return Bytes(expired.begin(), expired.end());
    }()), plat::KeychainStatus::success);
    // A bare 401 maps to otherBusiness(401) for both the profile request and the bind request.
    EXPECT_EQ(account.fetchAccount(), X9Login::Result<X9AccountInfo>(X9LoginError::otherBusiness(401)));
    EXPECT_EQ(account.bind("aa"), X9LoginError::otherBusiness(401));
}

TEST(AccountStandin, SignInProfileAndBindWithTheTokenInTheKeyring) {
    test::runWithPrivateKeyring("AccountStandin.SignInProfileAndBindWithTheTokenInTheKeyring", checkAccountFlows);
}

void checkAccountServerDown(const std::filesystem::path&, pid_t) {
    std::shared_ptr<plat::Keychain> keychain = plat::SecretServiceKeychain::connect(10.0);
    ASSERT_NE(keychain, nullptr);
    boost::asio::io_context io;
    // Port 0 gets a free loopback port; closing the acceptor leaves it unanswered, so the login
    // fails before any reply.
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    std::string base = "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
    acceptor.close();

    Account account(keychain, base);
    auto failed = account.login("a@example.com", "123456");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->hint(), "网络不可达或响应异常");
    EXPECT_EQ(storedToken(*keychain), std::nullopt);
    // After the failure nothing is stored and the token in memory stays empty.
    EXPECT_EQ(account.token(), "");
}

TEST(AccountStandin, WithTheServerDownTheMessageIsClearAndNothingIsStored) {
    test::runWithPrivateKeyring("AccountStandin.WithTheServerDownTheMessageIsClearAndNothingIsStored", checkAccountServerDown);
}

// The stand-in program prints the code it mails, so a person can sign in.
TEST(AccountStandin, ProgramPrintsTheCodeItMails) {
    // Runs the account service as a separate program whose scenario sets a 900 s token lifetime.
    test::ChildProcess standin(TABLOOM_STANDIN_PATH,
                               {"--service", "account", "--scenario-json", R"({"token_ttl_s": 900})",
                                "--exit-with-stdin", "yes"});
    // The first output line made only of digits is the port the program listens on.
    auto portLine = standin.waitForLine([](const std::string& l) {
        return !l.empty() && l.find_first_not_of("0123456789") == std::string::npos;
    });
    ASSERT_TRUE(portLine);
    X9Login login(std::make_shared<URLSessionX9HTTP>("http://127.0.0.1:" + *portLine));

    std::promise<std::optional<X9LoginError>> mailed;
    login.sendVerifyCode("x@example.com", [&](auto error) { mailed.set_value(error); });
    auto mailedFuture = mailed.get_future();
    ASSERT_EQ(await(mailedFuture), std::nullopt);
    // rfind at position 0 tests for the prefix, and the code is the last space-separated word of
    // that line.
    auto line = standin.waitForLine([](const std::string& l) { return l.rfind("verify_code x@example.com ", 0) == 0; });
    ASSERT_TRUE(line);
    std::string code = line->substr(line->rfind(' ') + 1);

    std::promise<X9Login::Result<std::string>> signedIn;
    login.login("x@example.com", code, [&](auto result) { signedIn.set_value(result); });
    auto signedInFuture = signedIn.get_future();
    auto result = await(signedInFuture);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    auto expiry = x9JWTExpiry(std::get<std::string>(result));
    ASSERT_TRUE(expiry);
    // The token lifetime of 900 s from the scenario is allowed 30 s of slack.
    EXPECT_NEAR(*expiry - unixNow(), 900, 30);
}

// Scripted answers reach the caller as the client maps them.
TEST(AccountStandin, ScriptedAnswersMapToTheirErrors) {
    AccountService service;
    // Each path gets a list of scripted replies, used one per request in order.
    service.applyScenario({{"replies",
                            {{"/api/v1/user/bind_machine", {{{"status", 501}}, {{"status", 200}, {"body", {{"code", 501}}}}}},
                             {"/api/v1/user/verify_code",
                              {{{"status", 200}, {"body", {{"code", 302}}}},
                               {{"status", 200}, {"body_text", "{\"code\":"}},
                               {{"status", 502}, {"body_text", "<html>bad gateway</html>"}},
                               {{"status", 404}}}}}}});
    X9Login login(std::make_shared<URLSessionX9HTTP>(service.baseUrl()));
    auto codeRequest = [&] {
        std::promise<std::optional<X9LoginError>> done;
        login.sendVerifyCode("a@example.com", [&](auto error) { done.set_value(error); });
        auto future = done.get_future();
        return await(future);
    };
    // The four code requests use the verify_code replies in turn. A body code of 302 maps to
    // codeTooFrequent and truncated JSON to a transport error. A 502 with an HTML body and a bare
    // 404 both map to otherBusiness with their HTTP status.
    EXPECT_EQ(codeRequest(), X9LoginError::of(LoginCase::codeTooFrequent));
    EXPECT_EQ(codeRequest(), X9LoginError::of(LoginCase::transport));
    EXPECT_EQ(codeRequest(), X9LoginError::otherBusiness(502));
    EXPECT_EQ(codeRequest(), X9LoginError::otherBusiness(404));

    auto bind = [&] {
        std::promise<std::optional<X9LoginError>> done;
        login.bindMachine("t", "m", "desk", "wpk", [&](auto error) { done.set_value(error); });
        auto future = done.get_future();
        return await(future);
    };
    // For bind_machine, the same number means different things by where it appears. HTTP status
    // 501 with no body gives otherBusiness(501), while status 200 with body code 501 means the
    // machine is already bound.
    EXPECT_EQ(bind(), X9LoginError::otherBusiness(501));
    EXPECT_EQ(bind(), X9LoginError::of(LoginCase::machineAlreadyBound));
}

}  // namespace
}  // namespace tabloom
