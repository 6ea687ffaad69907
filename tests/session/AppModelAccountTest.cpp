/*
 * Tests the account side of AppModel: mailing a sign-in code and its countdown, signing in, the
 * profile refresh, signing out, cutting names that come from outside, the expiry banner, keychain
 * folders that refuse the token, and platform names. The AccountFlows fixture builds the model
 * with real X9Credentials over a FakeX9HTTP that holds each request until the test answers it.
 * Tokens live in memory, or in `tokens` when a test sets it. A test calls a model action, then
 * answerLast replies to the newest held request and runs the scheduler, so the reply has landed
 * before the checks. make() must come before any action, and answerLast needs at least one
 * request.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/base/Base64.h"
#include "session/AppModel.h"
#include "session/FakeX9HTTP.h"
#include "session/MemoryX9TokenStorage.h"
#include "session/ModelFixture.h"
#include "session/X9Credentials.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/secrets/Keychain.h"
#include "session/KeychainX9TokenStorage.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using json = nlohmann::json;
using test::tokenReply;
using Access = AppModelTestAccess;

// The fixture's wall clock at construction, in seconds since 1970.
constexpr double startSec = 1'767'225'600;

// Builds a three-part token whose middle part is the base64 of a JSON object holding only `exp`.
// The other two parts are fixed, so only the expiry differs between tokens.
std::string jwtExpiringAt(double exp) {
    std::string claims = json{{"exp", exp}}.dump();
    std::string payload = plat::base64Encode(Bytes(claims.begin(), claims.end()));
    return "eyJhbGciOiJIUzI1NiJ9." + payload + ".c2ln";
}


// A model whose credentials are the real ones, over a held transport and
// tokens in memory.
class AccountFlows : public ::testing::Test {
protected:
    // UnconfiguredAccount passes a build with no endpoint; every other test gets
    // test::readyBuild().
    explicit AccountFlows(plat::Bundle::Dictionary build = test::readyBuild()) : fixture(std::move(build)) {}

    // Each call replaces fixture.model with a new model. Its credentials read `tokens` when set,
    // else `storage`, and their transport lambda always returns this fixture's `http`. Tests that
    // restore state from defaults or storage call make() after seeding them.
    AppModel& make() {
        auto s = fixture.services();
        // Keeps the credentials last made in `credentials`, so a test can reach the instance the
        // model uses.
        s.makeCredentials = [this](const std::string& id, const std::string& legacyPlatform) {
            credentials = std::make_shared<X9Credentials>(
                "", id, legacyPlatform, tokens ? tokens : storage, [this](const std::string&) { return http; },
                fixture.main);
            return credentials;
        };
        s.tokenNeedsRefresh = x9ShouldRefresh;
        fixture.model = AppModel::make(s);
        return *fixture.model;
    }
    // Runs queued work, including the transport's answers and the model's main-queue reactions,
    // until nothing is left.
    void run() { fixture.scheduler.runUntilIdle(); }
    const test::FakeX9HTTP::Request& last() const { return http->requests.back(); }
    // Answers by index size-1, so only the most recent request is replied to. A nullopt reply
    // stands for a request that got no answer, which ProfileErrorsKeepTheValuesAnd401SignsOut uses
    // as a transport failure.
    void answerLast(std::optional<json> reply) {
        http->answer(http->requests.size() - 1, std::move(reply));
        run();
    }
    // Mails a code and signs in with a token that expires at `exp`.
    void signIn(AppModel& model, double exp) {
        // Two round trips, code then login, each answered before the next call, since login is
        // refused until a code was sent.
        model.sendVerifyCode("a@b.com");
        answerLast(json{{"code", 0}});
        model.login("a@b.com", "123456");
        answerLast(tokenReply(jwtExpiringAt(exp)));
    }
    // nullopt when the key is absent from defaults, which lets tests check that sign-out or a zero
    // value removed a key.
    std::optional<plat::Defaults::Value> stored(const std::string& key) { return fixture.defaults->object(key); }

    test::ModelFixture fixture;
    // The transport's queue is on the fixture's scheduler, so answers reach the model only when
    // run() or an advance drives it.
    std::shared_ptr<test::FakeX9HTTP> http = std::make_shared<test::FakeX9HTTP>(fixture.scheduler.makeQueue("transport"));
    std::shared_ptr<test::MemoryX9TokenStorage> storage = std::make_shared<test::MemoryX9TokenStorage>();
    // Where the credentials keep tokens, when not in `storage`.
    std::shared_ptr<X9TokenStorage> tokens;
    std::shared_ptr<X9Credentials> credentials;
};

TEST_F(AccountFlows, CodeCountdownSignInAndProfile) {
    AppModel& model = make();
    EXPECT_TRUE(*model.loginRequired);
    EXPECT_EQ(*model.loginMessage, "登录你的账号");

    // The address is trimmed before use and then percent-encoded in the query, so '+' goes out as
    // %2B and '@' as %40.
    model.sendVerifyCode("  a+b@b.com\n");
    EXPECT_TRUE(*model.loginBusy);
    EXPECT_EQ(last().path, "/api/v1/user/verify_code?email=a%2Bb%40b.com");
    answerLast(json{{"code", 0}});
    EXPECT_FALSE(*model.loginBusy);
    EXPECT_EQ(*model.loginMessage, "验证码已发送至邮箱");
    EXPECT_TRUE(*model.verifyCodeSent);
    EXPECT_EQ(*model.verifyCodeCooldown, 60);
    // The cooldown starts at 60 and drops by one per second: 1 s gives 59, 58 s more give 1, one
    // more gives 0, and further time leaves it at 0 rather than going below.
    fixture.scheduler.advance(1);
    EXPECT_EQ(*model.verifyCodeCooldown, 59);
    fixture.scheduler.advance(58);
    EXPECT_EQ(*model.verifyCodeCooldown, 1);
    fixture.scheduler.advance(1);
    EXPECT_EQ(*model.verifyCodeCooldown, 0);
    fixture.scheduler.advance(5);
    EXPECT_EQ(*model.verifyCodeCooldown, 0);

    // Both fields are trimmed before they go into the JSON body.
    model.login(" a+b@b.com ", " 123456 ");
    EXPECT_EQ(*last().body, (json{{"email", "a+b@b.com"}, {"verify_code", "123456"}}));
    // The token expires an hour after the fixture's start, well outside the expiring-soon window,
    // so expiringSoon stays false.
    answerLast(tokenReply(jwtExpiringAt(startSec + 3600)));
    EXPECT_FALSE(*model.loginRequired);
    EXPECT_FALSE(*model.loginBusy);
    EXPECT_EQ(*model.loginMessage, "登录成功");
    EXPECT_EQ(*model.accountName, "a+b@b.com");
    EXPECT_EQ(fixture.defaults->string("tabloom.account.shared.accountName"), "a+b@b.com");
    EXPECT_EQ(storage->items["v2.shared"], jwtExpiringAt(startSec + 3600));
    EXPECT_FALSE(*model.expiringSoon);

    // The profile refresh follows at once; the e-mail never reaches a log line.
    EXPECT_TRUE(*model.profileRefreshing);
    EXPECT_EQ(last().path, "/api/v1/user/info");
    // An empty email in the profile leaves `uid` as the account name. `expires` 0 leaves no stored
    // expiry.
    answerLast(json{{"code", 0}, {"data", {{"email", ""}, {"uid", "U9"}, {"user_id", "7"}, {"gas", 1000}, {"expires", 0}}}});
    EXPECT_FALSE(*model.profileRefreshing);
    EXPECT_EQ(*model.accountName, "U9");
    EXPECT_EQ(*model.gas, 1000);
    EXPECT_TRUE(*model.gasKnown);
    EXPECT_EQ(fixture.defaults->integer("tabloom.account.shared.gas"), 1000);
    EXPECT_EQ(stored("tabloom.account.shared.expires"), std::nullopt);
    // Every log line of the whole flow is checked for both the address and the code.
    for (const auto& line : fixture.logLines()) {
        EXPECT_EQ(line.find("a+b@b.com"), std::string::npos) << line;
        EXPECT_EQ(line.find("123456"), std::string::npos) << line;
    }
}

TEST_F(AccountFlows, FormChecksSendNothing) {
    AppModel& model = make();
    // Login before any code was mailed is refused on the spot, and so is an address without '@'.
    // Neither reaches the transport.
    model.login("a@b.com", "123456");
    EXPECT_EQ(*model.loginMessage, "请先点「发送验证码」并填写收到的验证码");
    model.sendVerifyCode("no-at-sign");
    EXPECT_EQ(*model.loginMessage, "请输入有效邮箱");
    EXPECT_TRUE(http->requests.empty());

    model.sendVerifyCode("a@b.com");
    answerLast(json{{"code", 0}});
    // A blank code is refused locally: the request count stays at the one code request.
    model.login("a@b.com", "  ");
    EXPECT_EQ(*model.loginMessage, "请填写邮箱和验证码");
    EXPECT_EQ(http->requests.size(), 1u);

    // A failed sign-in keeps the mailed code for the next try.
    model.login("a@b.com", "999999");
    // Code 201 from the server keeps verifyCodeSent true, so the user can retry with the same
    // mailed code.
    answerLast(json{{"code", 201}});
    EXPECT_TRUE(*model.loginRequired);
    EXPECT_TRUE(*model.verifyCodeSent);
    EXPECT_EQ(*model.loginMessage, "验证码错误或已过期,请重新获取");
}

class UnconfiguredAccount : public AccountFlows {
protected:
    static plat::Bundle::Dictionary withoutEndpoint() {
        auto build = test::readyBuild();
        // Without this key the model reports the service as unconfigured and sends nothing.
        build.erase("TabloomX9Endpoint");
        return build;
    }
    UnconfiguredAccount() : AccountFlows(withoutEndpoint()) {}
};

TEST_F(UnconfiguredAccount, RequestsSayTheServiceIsNotConfigured) {
    AppModel& model = make();
    model.sendVerifyCode("a@b.com");
    EXPECT_EQ(*model.loginMessage, "登录服务地址未配置,请安装最新版本");
    // fetchProfile also returns without a request and without flagging a refresh in progress.
    model.fetchProfile();
    EXPECT_FALSE(*model.profileRefreshing);
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(AccountFlows, SignOutDropsTheAnswerInFlight) {
    AppModel& model = make();
    model.sendVerifyCode("a@b.com");
    answerLast(json{{"code", 0}});
    model.login("a@b.com", "123456");
    // Signing out while the login request is still held resets the form state at once.
    model.requireLogin("已退出登录");
    EXPECT_FALSE(*model.loginBusy);
    EXPECT_FALSE(*model.verifyCodeSent);
    EXPECT_EQ(*model.verifyCodeCooldown, 0);

    // The late token reply is dropped: the model stays signed out and nothing reaches storage.
    answerLast(tokenReply(jwtExpiringAt(startSec + 3600)));
    EXPECT_TRUE(*model.loginRequired);
    EXPECT_EQ(*model.loginMessage, "已退出登录");
    EXPECT_TRUE(storage->items.empty());
}

TEST_F(AccountFlows, SignOutRemovesTheSharedWpkAndAaKeysOnly) {
    // Seeds every name in four scopes with 3. Sign-out must clear shared, wpk and aa but leave hh,
    // as the checks after requireLogin show.
    for (const char* scope : {"shared", "wpk", "aa", "hh"})
        for (const char* name : {"accountName", "gas", "expires", "handCost"})
            fixture.defaults->set(std::string("tabloom.account.") + scope + "." + name, std::int64_t{3});
    storage->items["v2.shared"] = jwtExpiringAt(startSec + 3600);
    AppModel& model = make();
    EXPECT_FALSE(*model.loginRequired);
    EXPECT_EQ(*model.handCost, 3);

    model.requireLogin("已退出登录");
    EXPECT_TRUE(storage->items.empty());
    EXPECT_EQ(*model.handCost, 0);
    EXPECT_FALSE(*model.gasKnown);
    EXPECT_EQ(*model.loginExpiry, std::nullopt);
    for (const char* scope : {"shared", "wpk", "aa"})
        for (const char* name : {"accountName", "gas", "expires", "handCost"})
            EXPECT_EQ(stored(std::string("tabloom.account.") + scope + "." + name), std::nullopt) << scope << name;
    EXPECT_EQ(fixture.defaults->integer("tabloom.account.hh.handCost"), 3);
    EXPECT_EQ(fixture.defaults->integer("tabloom.account.hh.gas"), 3);
}

TEST_F(AccountFlows, ProfileErrorsKeepTheValuesAnd401SignsOut) {
    storage->items["v2.shared"] = jwtExpiringAt(startSec + 3600);
    fixture.defaults->set("tabloom.account.shared.gas", std::int64_t{50});
    AppModel& model = make();
    model.fetchProfile();
    // `expires` from the profile is stored as a number under the shared scope, here the start plus
    // two hours.
    answerLast(json{{"code", 0}, {"data", {{"gas", 70}, {"expires", static_cast<std::int64_t>(startSec) + 7200}}}});
    EXPECT_EQ(*model.gas, 70);
    EXPECT_EQ(fixture.defaults->number("tabloom.account.shared.expires"), startSec + 7200);

    model.fetchProfile();
    // A failed request only flags profileRefreshFailed. Gas keeps its last value and the account
    // stays signed in.
    answerLast(std::nullopt);
    EXPECT_TRUE(*model.profileRefreshFailed);
    EXPECT_EQ(*model.gas, 70);
    EXPECT_FALSE(*model.loginRequired);

    model.fetchProfile();
    // A reply carrying a bare 401 status signs out and empties token storage.
    answerLast(json{{"code", 401}, {"data", json::object()}, {"msg", "unauthorized"}, {X9HTTP::kBareStatusKey, 401}});
    EXPECT_TRUE(*model.loginRequired);
    EXPECT_EQ(*model.loginMessage, "登录已过期，请重新登录");
    EXPECT_TRUE(storage->items.empty());
}

TEST_F(AccountFlows, AccountNamesFromOutsideAreStoredCut) {
    // 242 + 12 = 254 characters, kept whole.
    const std::string realAddress = std::string(242, 'a') + "@example.com";  // 254 characters
    std::string stacked = "e";
    for (int i = 0; i < 10000; ++i) stacked += "\u0301";  // one character of 20 KB
    struct Case {
        const char* name;
        std::string sent;
        std::string kept;
    };
    // The expectations show the cut counts characters, not bytes. 300 three-byte Chinese
    // characters keep 255 of them plus "…". One character built from 'e' and 10000 combining marks
    // is dropped whole, leaving only the ellipsis.
    const Case cases[] = {
        {"a real address stays whole", realAddress, realAddress},
        {"a 1 MB address", std::string(1 << 20, 'x') + "@b.com", std::string(255, 'x') + "…"},
        {"300 Chinese characters", [] {
             std::string text;
             for (int i = 0; i < 300; ++i) text += "字";
             return text;
         }(),
         [] {
             std::string text;
             for (int i = 0; i < 255; ++i) text += "字";
             return text + "…";
         }()},
        {"one character stacked with marks", stacked, "…"},
    };
    storage->items["v2.shared"] = jwtExpiringAt(startSec + 3600);
    AppModel& model = make();
    for (const auto& c : cases) {
        model.fetchProfile();
        answerLast(json{{"code", 0}, {"data", {{"email", c.sent}, {"gas", 1}}}});
        EXPECT_EQ(*model.accountName, c.kept) << c.name;
        EXPECT_EQ(fixture.defaults->string("tabloom.account.shared.accountName"), c.kept) << c.name;
    }

    // A name stored whole before is cut when it is restored.
    fixture.defaults->set("tabloom.account.shared.accountName", std::string(1 << 20, 'y'));
    // A second make() reads the oversized stored name, cuts it, and writes the cut value back to
    // defaults.
    AppModel& restored = make();
    EXPECT_EQ(*restored.accountName, std::string(255, 'y') + "…");
    EXPECT_EQ(fixture.defaults->string("tabloom.account.shared.accountName"), *restored.accountName);
}

TEST_F(AccountFlows, AMissingTokenSignsOutOnTheNextProfileRefresh) {
    // A token that is not a three-part token has no readable expiry, yet the model starts signed
    // in.
    storage->items["v2.shared"] = "opaque-token";
    AppModel& model = make();
    EXPECT_FALSE(*model.loginRequired);
    storage->items.clear();
    // With the token gone, no request is sent and the sign-out is not immediate: it lands only
    // once run() drains the queue.
    model.fetchProfile();
    EXPECT_TRUE(http->requests.empty());
    EXPECT_FALSE(*model.loginRequired);
    run();
    EXPECT_TRUE(*model.loginRequired);
    EXPECT_EQ(*model.loginMessage, "登录已过期，请重新登录");
}

TEST_F(AccountFlows, ExpiryBannerCountsDownAndReloginSignsOut) {
    AppModel& model = make();
    Access::startExpiryWatch(model);
    // 90 s left is shown as 2 minutes, so the shown count rounds up. After 60 s, the 30 s left
    // show as 1 minute. After 120 s the text turns to expired, while expiringSoon stays set.
    signIn(model, startSec + 90);
    EXPECT_TRUE(*model.expiringSoon);
    EXPECT_EQ(model.expiryNoticeText(), "登录还有 2 分钟到期，建议现在重新登录");

    fixture.scheduler.advance(60);
    EXPECT_EQ(model.expiryNoticeText(), "登录还有 1 分钟到期，建议现在重新登录");
    fixture.scheduler.advance(60);
    EXPECT_EQ(model.expiryNoticeText(), "登录已过期，请重新登录");
    EXPECT_TRUE(*model.expiringSoon);

    // On an expired login the relogin message says it has expired and the banner is cleared. On a
    // token still 500 s from expiry it says the login expires soon instead.
    model.reloginForExpiry();
    EXPECT_EQ(*model.loginMessage, "登录已过期，请重新登录");
    EXPECT_EQ(model.expiryNoticeText(), "");
    EXPECT_FALSE(*model.expiringSoon);

    signIn(model, startSec + 500);
    model.reloginForExpiry();
    EXPECT_EQ(*model.loginMessage, "登录即将到期，请重新登录");
}

TEST_F(AccountFlows, RefreshLoginStateFollowsTheStoredToken) {
    AppModel& model = make();
    // 601 s left counts as valid and 599 s left as needing login, so the refresh threshold lies
    // between the two.
    storage->items["v2.shared"] = jwtExpiringAt(startSec + 601);
    model.refreshLoginState();
    EXPECT_FALSE(*model.loginRequired);
    EXPECT_EQ(*model.loginMessage, "登录凭证有效");
    ASSERT_TRUE(*model.loginExpiry);
    storage->items["v2.shared"] = jwtExpiringAt(startSec + 599);
    model.refreshLoginState();
    EXPECT_TRUE(*model.loginRequired);
    EXPECT_EQ(*model.loginMessage, "登录你的账号");
}

TEST_F(AccountFlows, AccountTexts) {
    // Fixes the zone to UTC so the expiry text, the start plus 65 minutes, reads 01:05 on every
    // machine.
    setenv("TZ", "UTC", 1);
    tzset();
    fixture.defaults->set("tabloom.account.shared.gas", std::int64_t{1000});
    fixture.defaults->set("tabloom.account.wpk.handCost", std::int64_t{3});
    fixture.defaults->set("tabloom.account.shared.expires", startSec + 3600 + 5 * 60);
    storage->items["v2.shared"] = "opaque-token";
    AppModel& model = make();
    // 1000 gas from the shared scope over a hand cost of 3 from the wpk scope gives 333 hands,
    // with the remainder dropped.
    EXPECT_EQ(model.remainingHandsText(), "333");
    EXPECT_EQ(model.loginExpiryText(), "1月1日 01:05");
    EXPECT_EQ(Access::loginPlatformName(model), "wpk");
    model.requireLogin("已退出登录");
    EXPECT_EQ(model.remainingHandsText(), "--");
    EXPECT_EQ(model.loginExpiryText(), "--");
}

// The token kept in the keychain's file, as where no keyring answers: what
// stands where its folder should be, which no retry mends, is said after
// the sign-in's error; a folder of its own signs in.
TEST_F(AccountFlows, ASignInTheKeychainsFolderRefusesSaysWhatStandsInTheWay) {
    namespace fs = std::filesystem;
    // `prepare` puts something at the keychain folder's place, or under it. `message` gives the
    // login message expected afterwards.
    struct Row {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& elsewhere)> prepare;
        std::function<std::string(const fs::path& folder)> message;
    };
    const std::string refused = "登录凭证无法安全保存，请重试";
    const Row rows[] = {
        {"a link to a folder elsewhere", [](const fs::path& folder, const fs::path& elsewhere) {
             fs::create_directories(elsewhere);
             fs::create_symlink(elsewhere, folder);
         },
         [&](const fs::path& folder) { return refused + "（" + folder.string() + " 是一个符号链接）"; }},
        {"a file", [](const fs::path& folder, const fs::path&) { std::ofstream(folder) << "a file"; },
         [&](const fs::path& folder) { return refused + "（" + folder.string() + " 不是文件夹）"; }},
        {"a folder whose lock is a link", [](const fs::path& folder, const fs::path& elsewhere) {
             fs::create_directories(folder);
             fs::create_symlink(elsewhere / "lock", folder / "items.json.lock");
         },
         [&](const fs::path& folder) { return refused + "（" + (folder / "items.json.lock").string() + " 是一个符号链接）"; }},
        {"a folder of its own", [](const fs::path& folder, const fs::path&) { fs::create_directories(folder); },
         [](const fs::path&) { return std::string("登录成功"); }},
    };
    // Each row gets its own temporary home. The folder is the parent of
    // FileKeychain::defaultFile(), and its own parent is created first so `prepare` decides only
    // what stands at the folder.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir home(true);
        const fs::path folder = plat::FileKeychain::defaultFile().parent_path();
        fs::create_directories(folder.parent_path());
        row.prepare(folder, home.path() / "elsewhere");
        // Setting `tokens` makes the next make() keep tokens in the file keychain instead of
        // `storage`.
        tokens = std::make_shared<KeychainX9TokenStorage>(
            "service", std::make_shared<plat::FileKeychain>(plat::FileKeychain::defaultFile()));
        AppModel& model = make();
        // Two sign-ins per row: the same message on the second try shows that retrying mends
        // nothing.
        for (int attempt = 0; attempt < 2; ++attempt) {
            signIn(model, startSec + 3600);
            EXPECT_EQ(*model.loginMessage, row.message(folder)) << "attempt " << attempt;
        }
        // Drops the model before this row's temporary home is removed, and so that the next row's
        // make() builds a new one.
        fixture.model.reset();
    }
}

TEST(AccountPlatformName, DouDiZhuIsKvtoAndOthersTheirIdentity) {
    // Each stored platform maps to a login platform name. Some keep their own identity, and "jj"
    // maps to "kvto".
    const std::pair<std::string, std::string> rows[] = {{"wpk", "wpk"},         {"aa", "aa"},
                                                        {"ypk", "fish-poker"},  {"hh", "hh-poker"},
                                                        {"majsoul", "mahjong-soul"}, {"jj", "kvto"}};
    for (const auto& [platform, name] : rows) {
        test::ModelFixture fixture;
        fixture.defaults->set("tabloom.platform", platform);
        auto& model = *fixture.makeModel();
        EXPECT_EQ(Access::loginPlatformName(model), name) << platform;
    }
}

}  // namespace
}  // namespace tabloom
