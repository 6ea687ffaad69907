// The default home page in the real window: the account header at the
// widths a user gives it, and the problem report card while it uploads.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/LayoutCheck.h"
#include "app/SkinnedApp.h"
#include "session/AppModel.h"

namespace tabloom {
namespace {

using test::RunningApp;
using test::waitFor;

// The report service answers late, so the upload can be seen.
class DefaultHomeScreen : public test::SkinnedAppTest {
protected:
    DefaultHomeScreen()
        : SkinnedAppTest(R"(["wpk","aa"])",
                         R"({"/api/v1/user/feedback":[{"status":200,"delay_ms":3000,"body":{"code":0,"msg":"ok"}}]})") {}

    static std::string faults(const RunningApp& app) { return test::layoutFaults(app.window()).join("\n").toStdString(); }
};

TEST_F(DefaultHomeScreen, TheHeaderShowsAShortOrCommonAddressWholeAtEveryWidth) {
    ASSERT_NO_FATAL_FAILURE(useBrand(""));
    RunningApp app;
    ASSERT_TRUE(app.isActive());
    bool first = true;
    for (const std::string email : {"me@x.io", "player@example.com"}) {
        SCOPED_TRACE(email);
        if (!first) {
            app.click("homeSignOut");
            ASSERT_TRUE(app.waitForItem("loginView"));
        }
        // The first sign-in of the process, then another account's.
        ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, email));
        first = false;
        ASSERT_TRUE(app.waitForItem("homeAccount"));
        for (const int width : {320, 430, 900}) {
            SCOPED_TRACE(width);
            app.resizeTo(width);
            ASSERT_TRUE(waitFor([&] { return app.text("homeAccount") == QString::fromStdString(email); }));
            waitFor([] { return false; }, std::chrono::milliseconds(150));
            const QQuickItem* account = app.item("homeAccount");
            EXPECT_FALSE(account->property("truncated").toBool())
                << account->width() << " px for " << account->implicitWidth() << " px of text";
            EXPECT_EQ(faults(app), "");
            app.screenshot(QString("home-header-%1-%2.png").arg(QString::fromStdString(email)).arg(width));
        }
    }
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

// Light and without hue: a white ring through the disabled button's dimming
// is, the gold and a dark ring are not.
bool whiteThroughDimming(const QColor& seen) {
    const int lightest = std::max({seen.red(), seen.green(), seen.blue()});
    const int darkest = std::min({seen.red(), seen.green(), seen.blue()});
    return qGray(seen.rgb()) > 150 && lightest - darkest < 40;
}

TEST_F(DefaultHomeScreen, TheReportCardsSupportLineAndItsWhiteSpinner) {
    ASSERT_NO_FATAL_FAILURE(useBrand(""));
    RunningApp app;
    ASSERT_TRUE(app.isActive());
    ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, "player@example.com"));
    // The support sentence wraps at the narrow widths: no line begins with a blank.
    for (const int width : {320, 360, 430, 900}) {
        SCOPED_TRACE(width);
        app.resizeTo(width);
        waitFor([] { return false; }, std::chrono::milliseconds(150));
        app.scrollTo("supportLink");
        EXPECT_EQ(faults(app), "");
        app.screenshot(QString("home-support-line-%1.png").arg(width));
    }

    app.type("logDescription", "no advice");
    ASSERT_TRUE(waitFor([&] { return app.item("logSubmit")->isEnabled(); }));
    app.click("logSubmit");
    ASSERT_TRUE(waitFor([&] { return *app.model()->logReportBusy; }));
    const QQuickItem* spinner = test::findVisible(app.item("logSubmit"), "brandButtonSpinner");
    ASSERT_NE(spinner, nullptr);
    app.screenshot("home-report-uploading.png");
    EXPECT_GE(app.pixelsOf(spinner, whiteThroughDimming), 10) << "a white ring on the dimmed gold";

    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

}  // namespace
}  // namespace tabloom
