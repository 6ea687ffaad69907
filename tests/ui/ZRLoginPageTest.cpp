/*
 * Checks how login messages are classified, and how the login page turns the model's message, busy
 * flag, cooldown and sent flag into its note, banner, field marks, buttons and focus. Messages are
 * matched as exact strings without trimming, and the first matching rule wins. Page tests set
 * model fields directly and read snapshot keys. Where an action goes through the model, the state
 * is set after the action, since the model may answer at once. The last two tests go through the
 * model's requireLogin and the page's "shown" action, with the fixture's stored token deciding the
 * outcome.
 */
#include <gtest/gtest.h>

#include "session/ModelFixture.h"
#include "ui/ViewStateAccess.h"
#include "ui/zr/ZRLoginNote.h"
#include "ui/zr/ZRLoginPage.h"

namespace tabloom {
namespace {

using test::flag;
using test::text;
using Kind = ZRLoginNote::Kind;

TEST(ZRLoginNote, TheFirstMatchingRuleDecides) {
    struct Case {
        std::string message;
        Kind kind;
    };
    // Rules are tried in order. The exact logout text is a notice, but with more after it, it is a
    // failure. The expired prefix wins even when success words follow. A lone space is a failure
    // while an empty string is none, because nothing is trimmed.
    const Case cases[] = {
        {"登录你的账号", Kind::none},
        {"登录凭证有效", Kind::none},
        {"", Kind::none},
        {" ", Kind::failure},
        {"已退出登录", Kind::notice},
        {"已退出登录，请稍后", Kind::failure},  // only the exact text is a notice
        {"登录已过期，请重新登录", Kind::expired},
        {"登录已过期，重新登录成功", Kind::expired},  // before the success words
        {"登录即将到期，请重新登录", Kind::notice},
        {"验证码已发送至邮箱", Kind::success},
        {"登录成功", Kind::success},
        {"请输入有效邮箱", Kind::failure},
        {"验证码错误或已过期,请重新获取", Kind::failure},
        {"登录你的账号 ", Kind::failure},  // no trimming
    };
    for (const auto& c : cases) {
        const ZRLoginNote note = zrLoginNote(c.message);
        EXPECT_EQ(note.kind, c.kind) << c.message;
        // Only success, notice and failure carry the message. None and expired return an empty
        // message, since the expired case shows a banner instead.
        const bool carries = c.kind == Kind::success || c.kind == Kind::notice || c.kind == Kind::failure;
        EXPECT_EQ(note.message, carries ? c.message : "") << c.message;
    }
}

class ZRLoginPageTest : public ::testing::Test {
protected:
    // The page holds the model from the start. Queued start-up work is drained so it cannot
    // replace a message a test sets.
    ZRLoginPageTest() : model(fixture.makeModel()), page(model) { fixture.scheduler.runUntilIdle(); }
    void type(const std::string& email, const std::string& code = "") {
        page.perform("setEmail", {email});
        page.perform("setCode", {code});
    }

    test::ModelFixture fixture;
    std::shared_ptr<AppModel> model;
    ZRLoginPage page;
};

TEST_F(ZRLoginPageTest, NoteLineBannerAndRedFieldsFollowTheMessage) {
    struct Case {
        std::string message;
        std::string tone;  // of the note line; empty: none
        bool banner, emailRed, codeRed;
    };
    // The email and code fields are marked only for their exact messages. The email message with a
    // full stop added marks nothing, though its note is still an error.
    const Case cases[] = {
        {"登录你的账号", "", false, false, false},
        {"已退出登录", "neutral", false, false, false},
        {"登录已过期，请重新登录", "", true, false, false},
        {"登录即将到期，请重新登录", "neutral", false, false, false},
        {"验证码已发送至邮箱", "success", false, false, false},
        {"请输入有效邮箱", "error", false, true, false},
        {"请输入有效邮箱。", "error", false, false, false},
        {"验证码错误或已过期,请重新获取", "error", false, false, true},
    };
    for (const auto& c : cases) {
        model->loginMessage = c.message;
        const ViewState state = page.snapshot();
        EXPECT_EQ(text(state, "noteTone"), c.tone) << c.message;
        EXPECT_EQ(flag(state, "expiredBanner"), c.banner) << c.message;
        EXPECT_EQ(flag(state, "emailInvalid"), c.emailRed) << c.message;
        EXPECT_EQ(flag(state, "codeInvalid"), c.codeRed) << c.message;
    }
}

TEST_F(ZRLoginPageTest, SendButtonTitleToneAndFailure) {
    struct Case {
        std::optional<std::string> pressed;  // the last button
        bool busy;
        int cooldown;
        std::string email, message;
        std::string title, tone;
        bool enabled, failed;
    };
    // Each row is traced with the button last pressed and the state set afterwards. An empty
    // address disables send, but a lone space enables it. A cooldown replaces the title even when
    // the send failed. A failure with an address shows the retry title and error tone. A notice or
    // a login failure does not count as a send failure. A busy login disables send without the
    // sending title.
    const Case cases[] = {
        {std::nullopt, false, 0, "", "发送失败", "发送验证码", "", false, false},
        {std::nullopt, false, 0, " ", "", "发送验证码", "info", true, false},
        {"send", true, 0, "a@b.com", "", "发送中…", "", false, false},
        {"send", false, 60, "a@b.com", "验证码已发送至邮箱", "60 秒后重发", "", false, false},
        {"send", false, 1, "a@b.com", "请求过于频繁", "1 秒后重发", "", false, true},
        {"send", false, 0, "a@b.com", "请求过于频繁", "发送失败 · 重试", "error", true, true},
        {"send", false, 0, "", "请求过于频繁", "发送失败 · 重试", "", false, true},
        {"send", false, 0, "a@b.com", "已退出登录", "发送验证码", "info", true, false},
        {"login", false, 0, "a@b.com", "验证码错误", "发送验证码", "info", true, false},
        {"login", true, 0, "a@b.com", "", "发送验证码", "info", false, false},
        {"login", true, 5, "a@b.com", "", "5 秒后重发", "", false, false},
    };
    for (const auto& c : cases) {
        // A new page per case keeps the last-pressed button and the failure flag from leaking
        // between rows.
        ZRLoginPage fresh(model);
        // Pressed while enabled; the address the case names was typed after.
        fresh.perform("setEmail", {std::string("a@b.com")});
        fresh.perform("setCode", {std::string("1")});
        // These values make both buttons enabled, so the press in each row is taken.
        model->verifyCodeSent = true;
        model->loginBusy = false;
        model->verifyCodeCooldown = 0;
        // Pressing goes through the model, which may answer at once: set the state after.
        if (c.pressed) fresh.perform(*c.pressed, {});
        fresh.perform("setEmail", {c.email});
        model->loginBusy = c.busy;
        model->verifyCodeCooldown = c.cooldown;
        model->loginMessage = c.message;
        const ViewState state = fresh.snapshot();
        const std::string label = c.pressed.value_or("-") + " busy=" + std::to_string(c.busy) + " " + c.message;
        EXPECT_EQ(text(state, "sendTitle"), c.title) << label;
        EXPECT_EQ(text(state, "sendTone"), c.tone) << label;
        EXPECT_EQ(flag(state, "sendEnabled"), c.enabled) << label;
        EXPECT_EQ(fresh.sendFailed(), c.failed) << label;
        // The logging-in flag and title depend on both the last press being login and the model
        // being busy. A busy flag after a send leaves them off.
        EXPECT_EQ(flag(state, "loggingIn"), c.pressed == "login" && c.busy) << label;
        EXPECT_EQ(text(state, "loginTitle"), c.pressed == "login" && c.busy ? "登录中…" : "登录") << label;
    }
}

TEST_F(ZRLoginPageTest, LoginNeedsAMailedCodeAndBothFields) {
    struct Case {
        bool busy, sent;
        std::string email, code;
        bool enabled;
    };
    // Login needs a mailed code, both fields non-empty (spaces count) and no request in flight.
    // The hint shows exactly while no code has been sent.
    const Case cases[] = {
        {false, false, "a@b.com", "123", false},
        {false, true, "a@b.com", "123", true},
        {false, true, " ", " ", true},
        {false, true, "a@b.com", "", false},
        {false, true, "", "123", false},
        {true, true, "a@b.com", "123", false},
    };
    for (const auto& c : cases) {
        model->loginBusy = c.busy;
        model->verifyCodeSent = c.sent;
        type(c.email, c.code);
        const ViewState state = page.snapshot();
        EXPECT_EQ(flag(state, "loginEnabled"), c.enabled) << c.email << "/" << c.code;
        EXPECT_EQ(flag(state, "showHint"), !c.sent);
    }
}

TEST_F(ZRLoginPageTest, FocusMoves) {
    EXPECT_EQ(text(page.snapshot(), "focus"), "");
    page.perform("focus", {std::string("email")});
    EXPECT_EQ(text(page.snapshot(), "focus"), "email");
    // Submitting the email moves focus to the code field, and tapping the background clears it.
    page.perform("submitEmail", {});
    EXPECT_EQ(text(page.snapshot(), "focus"), "code");
    page.perform("tapBackground", {});
    EXPECT_EQ(text(page.snapshot(), "focus"), "");

    // Sending leaves the focus where it is; signing in clears it.
    type("a@b.com", "123");
    model->verifyCodeSent = true;
    page.perform("focus", {std::string("code")});
    // Sending keeps focus on the code field.
    page.perform("send", {});
    EXPECT_EQ(text(page.snapshot(), "focus"), "code");
    model->loginBusy = false;  // the code's request has been answered
    page.perform("login", {});
    EXPECT_EQ(text(page.snapshot(), "focus"), "");
}

TEST_F(ZRLoginPageTest, TextsReachTheModelExactlyAsTyped) {
    // The leading and trailing spaces reach the model untrimmed, so the address is rejected, and
    // the page marks the send as failed with the retry title.
    type("  not-an-address ");
    page.perform("send", {});
    EXPECT_EQ(*model->loginMessage, "请输入有效邮箱");
    EXPECT_TRUE(page.sendFailed());
    EXPECT_EQ(text(page.snapshot(), "sendTitle"), "发送失败 · 重试");
}

// The model resets its message when the screen is shown; a reason it was
// given for requiring sign-in stays, the start-up texts do not.
TEST_F(ZRLoginPageTest, ShowingTheScreenKeepsTheReasonForSigningIn) {
    // With an empty stored token, showing the screen does not sign in, so only the message reset
    // is observed.
    fixture.storedToken = "";
    struct Case {
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"已退出登录", "已退出登录"},
        {"登录已过期，请重新登录", "登录已过期，请重新登录"},
        {"登录即将到期，请重新登录", "登录即将到期，请重新登录"},
        {"登录你的账号", "登录你的账号"},
        {"登录凭证有效", "登录你的账号"},
        {"", "登录你的账号"},
    };
    for (const auto& c : cases) {
        // Each case starts from requireLogin with its own text, so earlier cases do not carry into
        // later ones.
        model->requireLogin(c.before);
        page.perform("shown", {});
        fixture.scheduler.runUntilIdle();
        EXPECT_EQ(*model->loginMessage, c.after) << c.before;
    }
    model->requireLogin("登录已过期，请重新登录");
    page.perform("shown", {});
    EXPECT_TRUE(flag(page.snapshot(), "expiredBanner"));
}

TEST_F(ZRLoginPageTest, AValidTokenStillGetsTheModelsOwnMessage) {
    model->requireLogin("已退出登录");
    // With a token stored, showing the screen clears the sign-in requirement and replaces even a
    // logout reason with the valid-credential text.
    fixture.storedToken = "token-2";
    page.perform("shown", {});
    EXPECT_FALSE(*model->loginRequired);
    EXPECT_EQ(*model->loginMessage, "登录凭证有效");
}

}  // namespace
}  // namespace tabloom
