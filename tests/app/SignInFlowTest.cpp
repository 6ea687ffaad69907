// The application's real window in-process: the real Main.qml over the real
// session model, signed in against the account stand-in on a virtual X
// server, driven by object name and mouse clicks. Each page it passes is
// written as a PNG under build/<preset>/ui-screenshots.
#include <gtest/gtest.h>

#include "app/FreshHomeTest.h"
#include "app/RunningApp.h"
#include "platform/files/Bundle.h"
#include "platform/secrets/Keychain.h"
#include "session/AppModel.h"
#include "support/StandinProcess.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using test::application;
using test::mailedCode;
using test::RunningApp;
using test::waitFor;

class SignInFlow : public test::FreshHomeTest {
protected:
    void SetUp() override {
        FreshHomeTest::SetUp();
        const auto bundle = test::readyBundle(account_.port);
        ASSERT_NE(bundle, nullptr) << "no Info.plist in " << TABLOOM_APP_DIR;
        plat::Bundle::setMain(bundle);
    }
    test::StandinProcess account_{{"--service", "account", "--scenario-json", "{}"}};
};

TEST_F(SignInFlow, SendsTheCodeSignsInWithItAndShowsTheHomePage) {
    const std::string email = "player@example.com";
    RunningApp app;
    ASSERT_TRUE(app.isActive());

    ASSERT_TRUE(app.waitForItem("loginView"));
    app.screenshot("signin-1-sign-in.png");
    EXPECT_FALSE(app.item("loginSendCode")->isEnabled()) << "no address yet";
    EXPECT_FALSE(app.item("loginSubmit")->isEnabled());

    ASSERT_NO_FATAL_FAILURE(test::requestCode(app, account_, email));
    ASSERT_TRUE(waitFor([&] { return app.item("loginMessage") != nullptr; }));
    EXPECT_TRUE(app.text("loginMessage").contains("已发送")) << app.text("loginMessage").toStdString();
    app.screenshot("signin-2-code-sent.png");

    app.type("loginCode", QString::fromStdString(mailedCode(account_, email)));
    ASSERT_TRUE(waitFor([&] { return app.item("loginSubmit")->isEnabled(); }));
    app.screenshot("signin-3-code-entered.png");
    app.click("loginSubmit");

    ASSERT_TRUE(app.waitForItem("contentView")) << "still on " << app.text("loginMessage").toStdString();
    EXPECT_FALSE(app.model()->loginRequired.get());
    EXPECT_EQ(app.item("loginView"), nullptr);
    ASSERT_TRUE(app.waitForItem("homeAccount"));
    EXPECT_FALSE(app.text("homeAccount").isEmpty());
    app.screenshot("signin-4-home.png");
}

TEST_F(SignInFlow, AWrongCodeKeepsTheSignInPageWithTheServersMessage) {
    const std::string email = "other@example.com";
    RunningApp app;
    ASSERT_TRUE(app.isActive());
    ASSERT_NO_FATAL_FAILURE(test::requestCode(app, account_, email));

    const std::string wrong = mailedCode(account_, email) == "000000" ? "111111" : "000000";
    app.type("loginCode", QString::fromStdString(wrong));
    ASSERT_TRUE(waitFor([&] { return app.item("loginSubmit")->isEnabled(); }));
    app.click("loginSubmit");
    ASSERT_TRUE(waitFor([&] { return !app.text("loginMessage").contains("已发送") && app.item("loginMessage"); }));
    EXPECT_TRUE(app.model()->loginRequired.get());
    EXPECT_NE(app.item("loginView"), nullptr);
    app.screenshot("signin-5-wrong-code.png");
}

// Where no keyring answers the token goes to the keychain's file: with that
// folder a link, the sign-in fails each time, and the page says why, after
// the system's own words, and leaves the link's folder as it was.
TEST_F(SignInFlow, AKeychainFolderThatIsALinkIsNamedUnderTheForm) {
    namespace fs = std::filesystem;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const fs::path runtime = home_.path() / "run";
    fs::create_directories(runtime);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    const fs::path folder = plat::FileKeychain::defaultFile().parent_path();
    const fs::path elsewhere = home_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(elsewhere, folder);

    const std::string email = "player@example.com";
    RunningApp app;
    ASSERT_TRUE(app.isActive());
    ASSERT_NO_FATAL_FAILURE(test::requestCode(app, account_, email));
    app.type("loginCode", QString::fromStdString(mailedCode(account_, email)));
    ASSERT_TRUE(waitFor([&] { return app.item("loginSubmit")->isEnabled(); }));
    app.click("loginSubmit");
    const std::string said = "登录凭证无法安全保存，请重试（" + folder.string() + " 是一个符号链接）";
    ASSERT_TRUE(waitFor([&] { return app.item("loginMessage") && app.text("loginMessage").toStdString() == said; }))
        << app.text("loginMessage").toStdString();
    EXPECT_TRUE(app.model()->loginRequired.get());
    app.screenshot("signin-6-keychain-folder-a-link.png");
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace tabloom
