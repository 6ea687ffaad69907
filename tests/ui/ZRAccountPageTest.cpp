/*
 * Drives ZRAccountPage over a model from the shared fixture. Each test writes model fields and
 * then reads a fresh snapshot, so the page's texts track the model without any extra call. The
 * page writes numbers with commaGrouped on screen. The fixture's scheduler advances a fake clock,
 * which is what drives the copy mark's timer.
 */
#include <gtest/gtest.h>

#include "session/ModelFixture.h"
#include "ui/CommaGrouped.h"
#include "ui/ViewStateAccess.h"
#include "ui/zr/ZRAccountPage.h"

namespace tabloom {
namespace {

using test::flag;
using test::readText;
using test::text;

using test::commaGrouped;

class ZRAccountPageTest : public ::testing::Test {
protected:
    // Members start in declaration order, so fixture exists before makeModel is called on it.
    // Startup work runs to idle before the page is built.
    ZRAccountPageTest() : model(fixture.makeModel()) {
        fixture.scheduler.runUntilIdle();
        page = std::make_unique<ZRAccountPage>(ZRAccountPage::Dependencies{model, fixture.main, commaGrouped});
    }
    ViewState state() const { return page->snapshot(); }

    test::ModelFixture fixture;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<ZRAccountPage> page;
};

// An empty name shows a dash and hides copy. The initial is the first character, upper-cased: é
// becomes É, while a digit or a CJK character stays as it is.
TEST_F(ZRAccountPageTest, NameAndInitial) {
    struct Case {
        std::string name, shown, initial;
        bool copy;
    };
    const Case cases[] = {
        {"", "—", "—", false},
        {"player@example.com", "player@example.com", "P", true},
        {"\u00e9va@example.com", "\u00e9va@example.com", "\u00c9", true},
        {"7seas@example.com", "7seas@example.com", "7", true},
        {"\u6e38\u5ba2@example.com", "\u6e38\u5ba2@example.com", "\u6e38", true},
    };
    for (const auto& c : cases) {
        model->accountName = c.name;
        EXPECT_EQ(text(state(), "displayName"), c.shown);
        EXPECT_EQ(text(state(), "initial"), c.initial) << c.name;
        EXPECT_EQ(flag(state(), "showCopy"), c.copy) << c.name;
    }
}

// The screen shows the grouped figure and the accessibility label plain digits. A failed refresh
// gets a different note depending on whether an earlier balance is still known.
TEST_F(ZRAccountPageTest, BalanceIsGroupedOnScreenAndPlainForAccessibility) {
    struct Case {
        bool known, failed;
        std::int64_t gas;
        std::string balance, label, note;
    };
    const Case cases[] = {
        {false, false, 12345, "—", "算力余额未获取", ""},
        {false, true, 0, "—", "算力余额未获取", "查询失败，点刷新重试。"},
        {true, false, 12345, "12,345", "算力余额 12345", ""},
        {true, true, 1234567, "1,234,567", "算力余额 1234567", "刷新失败，显示的是上次获取的余额。点刷新重试。"},
        {true, false, 0, "0", "算力余额 0", ""},
    };
    for (const auto& c : cases) {
        model->gasKnown = c.known;
        model->profileRefreshFailed = c.failed;
        model->gas = c.gas;
        EXPECT_EQ(text(state(), "balance"), c.balance);
        EXPECT_EQ(text(state(), "balanceLabel"), c.label);
        EXPECT_EQ(text(state(), "refreshFailedNote"), c.note);
    }
}

TEST_F(ZRAccountPageTest, RefreshInFlight) {
    model->profileRefreshing = true;
    EXPECT_EQ(text(state(), "refreshTitle"), "刷新中");
    EXPECT_EQ(text(state(), "refreshLabel"), "正在刷新算力余额");
    model->profileRefreshing = false;
    EXPECT_EQ(text(state(), "refreshTitle"), "刷新");
    EXPECT_EQ(text(state(), "refreshLabel"), "刷新算力余额");
}

// With no expiry the row shows a dash. readText strips the word joiners before comparing with the
// model's notice text.
TEST_F(ZRAccountPageTest, ExpiryRowAndBanner) {
    EXPECT_EQ(text(state(), "expiryValue"), "—");
    model->loginExpiry = AppModel::Date(std::chrono::seconds(4'000'000'000));
    EXPECT_EQ(text(state(), "expiryValue"), model->loginExpiryText());

    // The banner follows the flag, whatever the notice says.
    model->expiringSoon = false;
    EXPECT_FALSE(flag(state(), "showExpiryBanner"));
    model->expiringSoon = true;
    EXPECT_TRUE(flag(state(), "showExpiryBanner"));
    EXPECT_EQ(readText(state(), "expiryNotice"), model->expiryNoticeText());
}

TEST_F(ZRAccountPageTest, CopyMarkResetsTwoSecondsAfterTheFirstPress) {
    page->perform("copy", {});
    EXPECT_TRUE(flag(state(), "emailCopied"));
    EXPECT_EQ(text(state(), "identityLine"), "已复制邮箱");
    EXPECT_EQ(text(state(), "copyLabel"), "已复制邮箱");
    fixture.scheduler.advance(1.5);
    page->perform("copy", {});
    fixture.scheduler.advance(0.49);
    EXPECT_TRUE(flag(state(), "emailCopied"));
    fixture.scheduler.advance(0.02);
    EXPECT_FALSE(flag(state(), "emailCopied"));
    EXPECT_EQ(text(state(), "identityLine"), "算力平台账号");
    EXPECT_EQ(text(state(), "copySymbol"), "doc.on.doc");
    // The second press's own reset changes nothing more.
    fixture.scheduler.advance(2);
    EXPECT_FALSE(flag(state(), "emailCopied"));
}

// Signing out sets loginRequired and the message at once, even while broadcasting.
TEST_F(ZRAccountPageTest, SignOutRequiresSignInAtOnce) {
    model->broadcasting = true;
    EXPECT_TRUE(flag(state(), "broadcasting"));
    model->loginRequired = false;
    page->perform("signOut", {});
    EXPECT_TRUE(*model->loginRequired);
    EXPECT_EQ(*model->loginMessage, "已退出登录");
}

}  // namespace
}  // namespace tabloom
