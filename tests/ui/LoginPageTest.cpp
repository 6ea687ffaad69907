/*
 * Tests LoginPage against an AppModel built by the fixture. Each test sets the model's login state
 * directly, then reads the page's snapshot flags and texts. It also checks that the actions passed
 * to perform reach the model unchanged.
 */
#include <gtest/gtest.h>

#include "session/ModelFixture.h"
#include "ui/default/LoginPage.h"
#include "ui/ViewStateAccess.h"

namespace tabloom {
namespace {

using test::text;
using test::flag;

class LoginPageTest : public ::testing::Test {
protected:
    // The scheduler is drained once after construction, so work queued while building the model
    // and page is done before a test starts.
    LoginPageTest() : model(fixture.makeModel()), page(model) { fixture.scheduler.runUntilIdle(); }
    // Sets both fields through the page's own actions and then takes a snapshot, as typing would.
    ViewState typed(const std::string& email, const std::string& code) {
        page.perform("setEmail", {email});
        page.perform("setCode", {code});
        return page.snapshot();
    }

    // The order of declaration matters: the fixture must exist before makeModel is called, and the
    // model before the page that is built from it.
    test::ModelFixture fixture;
    std::shared_ptr<AppModel> model;
    LoginPage page;
};

// Send is enabled by any non-empty email, a lone blank included, unless the page is busy or the
// cooldown is running. Login also needs a code to have been mailed and a non-empty code. The
// cooldown does not block login.
TEST_F(LoginPageTest, EnablingRulesCountBlanksAsText) {
    struct Case {
        bool busy;
        int cooldown;
        bool sent;
        std::string email, code;
        bool send, login;
    };
    const Case cases[] = {
        {false, 0, false, "", "", false, false},
        {false, 0, false, " ", "", true, false},
        {false, 0, false, "a@b.com", "123", true, false},  // no code mailed yet
        {false, 0, true, "a@b.com", "123", true, true},
        {false, 0, true, "a@b.com", " ", true, true},
        {false, 0, true, "a@b.com", "", true, false},
        {false, 1, true, "a@b.com", "123", false, true},
        {true, 0, true, "a@b.com", "123", false, false},
    };
    // Each case sets all three model fields again, so no state leaks from the case before it.
    for (const auto& c : cases) {
        model->loginBusy = c.busy;
        model->verifyCodeCooldown = c.cooldown;
        model->verifyCodeSent = c.sent;
        const ViewState state = typed(c.email, c.code);
        EXPECT_EQ(flag(state, "sendEnabled"), c.send) << c.email << "/" << c.code << " busy " << c.busy;
        EXPECT_EQ(flag(state, "loginEnabled"), c.login) << c.email << "/" << c.code << " busy " << c.busy;
        EXPECT_EQ(flag(state, "showHint"), !c.sent);
    }
}

// Only the greeting hides the message line; even an empty message shows it. The sent and success
// wordings count as OK. The expired wording also swaps the subtitle.
TEST_F(LoginPageTest, MessageLineAndSubtitleFollowTheWording) {
    struct Case {
        std::string message;
        bool shown, ok, expired;
    };
    const Case cases[] = {
        {"登录你的账号", false, false, false},
        {"", true, false, false},
        {"验证码已发送至邮箱", true, true, false},
        {"登录成功", true, true, false},
        {"请输入有效邮箱", true, false, false},
        {"验证码错误或已过期,请重新获取", true, false, false},
        {"登录已过期，请重新登录", true, false, true},
    };
    for (const auto& c : cases) {
        model->loginMessage = c.message;
        const ViewState state = page.snapshot();
        EXPECT_EQ(flag(state, "showMessage"), c.shown) << c.message;
        EXPECT_EQ(flag(state, "messageOK"), c.ok) << c.message;
        EXPECT_EQ(text(state, "message"), c.message);
        EXPECT_EQ(flag(state, "subtitleExpired"), c.expired) << c.message;
        EXPECT_EQ(text(state, "subtitle"), c.expired ? "登录已过期，请重新登录" : "使用算力平台邮箱验证码登录");
    }
}

// One cooldown change, once the scheduler runs, gives exactly one change notification. The title
// then reads the cooldown at the moment of the snapshot.
TEST_F(LoginPageTest, SendTitleCountsDownAndAChangeIsAnnounced) {
    int changes = 0;
    page.setOnChange([&] { ++changes; });
    model->verifyCodeCooldown = 60;
    fixture.scheduler.runUntilIdle();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(text(page.snapshot(), "sendTitle"), "重发 60s");
    model->verifyCodeCooldown = 0;
    EXPECT_EQ(text(page.snapshot(), "sendTitle"), "发送验证码");
}

// With no stored token, showing the page replaces the earlier message with the greeting, which
// hides the message line.
TEST_F(LoginPageTest, ShowingThePageResetsAnEarlierMessage) {
    fixture.storedToken = "";
    model->loginMessage = "已退出登录";
    page.perform("shown", {});
    fixture.scheduler.runUntilIdle();
    EXPECT_EQ(*model->loginMessage, "登录你的账号");
    EXPECT_FALSE(flag(page.snapshot(), "showMessage"));
}

// The email keeps its padding, and the model rejects it as an invalid address.
TEST_F(LoginPageTest, TextsReachTheModelExactlyAsTyped) {
    typed("  not-an-address ", "");
    page.perform("sendCode", {});
    EXPECT_EQ(*model->loginMessage, "请输入有效邮箱");
    // A blank code enables the button; the model answers it.
    typed("a@b.com", " ");
    // With a code marked as sent, login reaches the model, which refuses a code that is only a
    // blank.
    model->verifyCodeSent = true;
    page.perform("login", {});
    EXPECT_EQ(*model->loginMessage, "请填写邮箱和验证码");
}

}  // namespace
}  // namespace tabloom
