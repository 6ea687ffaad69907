// The session model's sign-in against the stand-in account service over
// real sockets, with the token in a real keyring.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "integration/KeyringModel.h"
#include "platform/secrets/Keychain.h"
#include "standin/AccountService.h"
#include "support/PrivateKeyring.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using standin::AccountService;

using test::KeyringModel;
using test::tokenService;

// Runs inside runWithPrivateKeyring, and both parameters go unused here. The model reaches the
// account service through its port and keeps its token in the keyring.
void checkSignIn(const std::filesystem::path&, pid_t) {
    std::shared_ptr<plat::Keychain> keyring = plat::SecretServiceKeychain::connect(10.0);
    ASSERT_NE(keyring, nullptr);
    AccountService service;
    KeyringModel app(service.port(), keyring);
    AppModel& model = app.model();
    const std::string email = "person@example.com";
    // A model with no stored token starts out asking for sign-in.
    ASSERT_TRUE(*model.loginRequired);

    model.sendVerifyCode(email);
    ASSERT_TRUE(app.runUntil([&] { return !*model.loginBusy; }));
    EXPECT_EQ(*model.loginMessage, "验证码已发送至邮箱");
    EXPECT_EQ(*model.verifyCodeCooldown, 60);
    // Advancing the fixture's scheduler by 60 takes the cooldown from 60 to 0 without waiting in
    // real time.
    app.fixture.scheduler.advance(60);
    EXPECT_EQ(*model.verifyCodeCooldown, 0);

    model.login(email, *service.sentCode(email));
    // A profile fetch follows sign-in, so the wait lasts until gas is known as well as until the
    // form is idle.
    ASSERT_TRUE(app.runUntil([&] { return !*model.loginBusy && *model.gasKnown; }));
    EXPECT_EQ(*model.loginMessage, "登录成功");
    EXPECT_FALSE(*model.loginRequired);
    EXPECT_EQ(*model.accountName, email);
    EXPECT_EQ(*model.gas, 1000);
    EXPECT_TRUE(app.storedToken());
    EXPECT_FALSE(*model.expiringSoon);

    // A sign-in whose token has five minutes left raises the expiry banner.
    service.setTokenLifetime(300s);
    model.sendVerifyCode(email);
    ASSERT_TRUE(app.runUntil([&] { return !*model.loginBusy; }));
    model.login(email, *service.sentCode(email));
    // Waiting for the profile refresh to finish lets expiringSoon reflect the new 300 s token.
    ASSERT_TRUE(app.runUntil([&] { return *model.loginMessage == "登录成功" && !*model.profileRefreshing; }));
    EXPECT_TRUE(*model.expiringSoon);
    // Seconds pass between issuing the token and reading the notice, so either minute count is
    // accepted.
    EXPECT_TRUE(model.expiryNoticeText() == "登录还有 5 分钟到期，建议现在重新登录" ||
                model.expiryNoticeText() == "登录还有 4 分钟到期，建议现在重新登录")
        << model.expiryNoticeText();

    // The service refuses an expired token: the profile refresh signs out.
    std::string expired = service.issueToken(email, -10s);
    // Overwriting the stored token directly in the keyring makes the next profile fetch send one
    // that has already expired.
    ASSERT_EQ(keyring->update(tokenService, "v2.shared", Bytes(expired.begin(), expired.end())),
              plat::KeychainStatus::success);
    model.fetchProfile();
    ASSERT_TRUE(app.runUntil([&] { return *model.loginRequired; }));
    EXPECT_EQ(*model.loginMessage, "登录已过期，请重新登录");
    // The sign-out removes the token from the keyring and clears the account name.
    EXPECT_EQ(app.storedToken(), std::nullopt);
    EXPECT_EQ(*model.accountName, "");
}

TEST(AccountModelStandin, SignInProfileExpiryAndSignOutWithTheTokenInTheKeyring) {
    test::runWithPrivateKeyring("AccountModelStandin.SignInProfileExpiryAndSignOutWithTheTokenInTheKeyring",
                                checkSignIn);
}

void checkModelServerDown(const std::filesystem::path&, pid_t) {
    std::shared_ptr<plat::Keychain> keyring = plat::SecretServiceKeychain::connect(10.0);
    ASSERT_NE(keyring, nullptr);
    boost::asio::io_context io;
    // Binding to port 0 picks a free loopback port. Closing the acceptor leaves nothing listening
    // there, so the request cannot connect.
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    auto port = acceptor.local_endpoint().port();
    acceptor.close();

    KeyringModel app(port, keyring);
    AppModel& model = app.model();
    model.sendVerifyCode("person@example.com");
    ASSERT_TRUE(app.runUntil([&] { return !*model.loginBusy; }));
    EXPECT_EQ(*model.loginMessage, "网络不可达或响应异常");
    // The failed request leaves the code unsent and the form still asking for sign-in.
    EXPECT_FALSE(*model.verifyCodeSent);
    EXPECT_TRUE(*model.loginRequired);
    EXPECT_EQ(app.storedToken(), std::nullopt);
}

TEST(AccountModelStandin, WithTheServerDownTheFormSaysSoAndNothingIsStored) {
    test::runWithPrivateKeyring("AccountModelStandin.WithTheServerDownTheFormSaysSoAndNothingIsStored",
                                checkModelServerDown);
}

}  // namespace
}  // namespace tabloom
