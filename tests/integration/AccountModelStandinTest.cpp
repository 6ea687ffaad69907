// The session model's sign-in against the stand-in account service over
// real sockets, with the token in a real keyring.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <thread>

#include "platform/Keychain.h"
#include "session/AppModel.h"
#include "session/KeychainX9TokenStorage.h"
#include "session/ModelFixture.h"
#include "session/X9Credentials.h"
#include "standin/AccountService.h"
#include "support/PrivateKeyring.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using standin::AccountService;

constexpr const char* tokenService = "com.quorvel.tabloom.test.model.wstoken";

plat::Bundle::Dictionary buildFor(std::uint16_t port) {
    auto build = test::readyBuild();
    build["TabloomX9Endpoint"] = "ws://127.0.0.1:" + std::to_string(port) + "/ws";
    return build;
}

// A model on virtual time whose account client talks to `port` and keeps
// its token in the keyring.
class KeyringModel {
public:
    KeyringModel(std::uint16_t port, std::shared_ptr<plat::Keychain> keyring)
        : fixture(buildFor(port)), keyring_(std::move(keyring)) {
        // Tokens carry real expiry times: the model's wall clock is the real one.
        fixture.scheduler.manualClock().setWallMs(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        auto s = fixture.services();
        s.makeCredentials = [this](const std::string& id, const std::string& legacyPlatform) {
            return std::make_shared<X9Credentials>("", id, legacyPlatform,
                                                   std::make_shared<KeychainX9TokenStorage>(tokenService, keyring_),
                                                   X9Credentials::HTTPFactory{}, fixture.main);
        };
        s.tokenNeedsRefresh = x9ShouldRefresh;
        fixture.model = AppModel::make(s);
    }

    AppModel& model() { return *fixture.model; }
    // Runs the main queue until `done` holds; answers come from real sockets.
    bool runUntil(const std::function<bool()>& done) {
        auto limit = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < limit) {
            fixture.scheduler.runUntilIdle();
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    std::optional<std::string> storedToken() {
        auto item = keyring_->query(tokenService, "v2.shared");
        if (item.status != plat::KeychainStatus::success) return std::nullopt;
        return std::string(item.data.begin(), item.data.end());
    }

    test::ModelFixture fixture;

private:
    std::shared_ptr<plat::Keychain> keyring_;
};

void checkSignIn(const std::filesystem::path&, pid_t) {
    std::shared_ptr<plat::Keychain> keyring = plat::SecretServiceKeychain::connect(10.0);
    ASSERT_NE(keyring, nullptr);
    AccountService service;
    KeyringModel app(service.port(), keyring);
    AppModel& model = app.model();
    const std::string email = "person@example.com";
    ASSERT_TRUE(*model.loginRequired);

    model.sendVerifyCode(email);
    ASSERT_TRUE(app.runUntil([&] { return !*model.loginBusy; }));
    EXPECT_EQ(*model.loginMessage, "验证码已发送至邮箱");
    EXPECT_EQ(*model.verifyCodeCooldown, 60);
    app.fixture.scheduler.advance(60);
    EXPECT_EQ(*model.verifyCodeCooldown, 0);

    model.login(email, *service.sentCode(email));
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
    ASSERT_TRUE(app.runUntil([&] { return *model.loginMessage == "登录成功" && !*model.profileRefreshing; }));
    EXPECT_TRUE(*model.expiringSoon);
    EXPECT_TRUE(model.expiryNoticeText() == "登录还有 5 分钟到期，建议现在重新登录" ||
                model.expiryNoticeText() == "登录还有 4 分钟到期，建议现在重新登录")
        << model.expiryNoticeText();

    // The service refuses an expired token: the profile refresh signs out.
    std::string expired = service.issueToken(email, -10s);
    ASSERT_EQ(keyring->update(tokenService, "v2.shared", Bytes(expired.begin(), expired.end())),
              plat::KeychainStatus::success);
    model.fetchProfile();
    ASSERT_TRUE(app.runUntil([&] { return *model.loginRequired; }));
    EXPECT_EQ(*model.loginMessage, "登录已过期，请重新登录");
    EXPECT_EQ(app.storedToken(), std::nullopt);
    EXPECT_EQ(*model.accountName, "");
}

TEST(AccountModelStandin, SignInProfileExpiryAndSignOutWithTheTokenInTheKeyring) {
    test::runWithPrivateKeyring("AccountModelStandin.SignInProfileExpiryAndSignOutWithTheTokenInTheKeyring",
                                checkSignIn);
}

void checkServerDown(const std::filesystem::path&, pid_t) {
    std::shared_ptr<plat::Keychain> keyring = plat::SecretServiceKeychain::connect(10.0);
    ASSERT_NE(keyring, nullptr);
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    auto port = acceptor.local_endpoint().port();
    acceptor.close();

    KeyringModel app(port, keyring);
    AppModel& model = app.model();
    model.sendVerifyCode("person@example.com");
    ASSERT_TRUE(app.runUntil([&] { return !*model.loginBusy; }));
    EXPECT_EQ(*model.loginMessage, "网络不可达或响应异常");
    EXPECT_FALSE(*model.verifyCodeSent);
    EXPECT_TRUE(*model.loginRequired);
    EXPECT_EQ(app.storedToken(), std::nullopt);
}

TEST(AccountModelStandin, WithTheServerDownTheFormSaysSoAndNothingIsStored) {
    test::runWithPrivateKeyring("AccountModelStandin.WithTheServerDownTheFormSaysSoAndNothingIsStored",
                                checkServerDown);
}

}  // namespace
}  // namespace tabloom
