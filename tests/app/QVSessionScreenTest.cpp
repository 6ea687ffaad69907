// The QV session page in the real window: the rows of the session's state
// appear when their values come, and a new account finds nothing of the last
// one's problem report.
#include <gtest/gtest.h>

#include "app/LayoutCheck.h"
#include "app/SkinnedApp.h"
#include "session/AppModel.h"

namespace tabloom {
namespace {

using test::RunningApp;
using test::waitFor;

// Binding the device for the first broadcast fails.
class QVSessionScreen : public test::SkinnedAppTest {
protected:
    // The service answers bind_machine with HTTP status 200 but body code 502 and a message. The
    // binding therefore fails at the application level, and the first test compares the shown text
    // with model->bindingError().
    QVSessionScreen()
        : SkinnedAppTest(R"(["hh"])",
                         R"({"/api/v1/user/bind_machine":[{"status":200,)"
                         R"("body":{"code":502,"msg":"本账号绑定的设备已达上限"}}]})") {}

    // Signs in, then waits for hh among the open platforms before pressing qvHeroEnter, and
    // finally waits for the session view. Callers wrap it in ASSERT_NO_FATAL_FAILURE so a failure
    // here stops the test.
    void enterSession(const RunningApp& app, const std::string& email) const {
        ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, email, test::qvSignIn()));
        ASSERT_TRUE(waitFor([&] { return app.model()->openPlatforms->contains("hh"); }));
        app.click("qvHeroEnter");
        ASSERT_TRUE(app.waitForItem("qvSessionView"));
    }

    // Returns false if the named item never appears within waitFor's default timeout.
    static bool shown(const RunningApp& app, const QString& name) {
        return waitFor([&] { return app.item(name) != nullptr; });
    }
};

TEST_F(QVSessionScreen, GuidanceAndEachErrorAppearWhenTheirValueComes) {
    ASSERT_NO_FATAL_FAILURE(useBrand("qv"));
    RunningApp app(nullptr, "qv");
    ASSERT_NO_FATAL_FAILURE(enterSession(app, "player@example.com"));
    const auto model = app.model();
    // No guidance row exists before a value is set.
    EXPECT_EQ(app.item("qvGuidance"), nullptr);

    model->guidance = Guidance{"请让牌桌完整可见", "把牌桌移到屏幕中间"};
    ASSERT_TRUE(shown(app, "qvGuidance")) << "the gateway's guidance";
    // At each width the test waits a fixed 150 ms (a predicate that is always false), scrolls the
    // row into view, then checks the layout and takes a screenshot.
    for (const int width : {320, 430, 900}) {
        app.resizeTo(width);
        waitFor([] { return false; }, std::chrono::milliseconds(150));
        app.scrollTo("qvGuidance");
        EXPECT_TRUE(test::layoutFaults(app.window()).isEmpty())
            << width << ": " << test::layoutFaults(app.window()).join("\n").toStdString();
        app.screenshot(QString("qv-session-guidance-%1.png").arg(width));
    }
    // Clearing guidance to nullopt must remove the row.
    model->guidance = std::nullopt;
    ASSERT_TRUE(waitFor([&] { return app.item("qvGuidance") == nullptr; }));

    // The receiver may have its own to say; whatever it is, it shows.
    model->receiverError = "视频接收失败";
    ASSERT_TRUE(shown(app, "qvReceiverError"));
    EXPECT_TRUE(waitFor([&] { return app.text("qvReceiverError") == QString::fromStdString(*model->receiverError); }))
        << app.text("qvReceiverError").toStdString();
    // An empty string, not nullopt, also removes the receiver error row.
    model->receiverError = "";
    ASSERT_TRUE(waitFor([&] { return app.item("qvReceiverError") == nullptr; }));

    // The record button asks to bind the device, which the service refuses.
    model->handleBroadcastChange(true);
    // The refused binding surfaces as qvBindingError. The failure message includes whatever
    // bindingError() holds.
    ASSERT_TRUE(shown(app, "qvBindingError")) << "binding " << model->bindingError();
    EXPECT_EQ(app.text("qvBindingError"), QString::fromStdString(model->bindingError()));
    app.scrollTo("qvBindingError");
    app.screenshot("qv-session-binding-error.png");
    // Ends the broadcast before the final warnings check.
    model->handleBroadcastChange(false);
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

TEST_F(QVSessionScreen, ANewAccountFindsNothingOfTheLastOnesReport) {
    ASSERT_NO_FATAL_FAILURE(useBrand("qv"));
    RunningApp app(nullptr, "qv");
    ASSERT_NO_FATAL_FAILURE(enterSession(app, "first@example.com"));
    app.type("qvReport", "no advice");
    // The submit button is enabled only after the report text is typed, so the test waits for that
    // before clicking.
    ASSERT_TRUE(waitFor([&] { return app.item("qvSubmitReport")->isEnabled(); }));
    app.click("qvSubmitReport");
    // Allows up to 20 s for the report to be sent and acknowledged.
    ASSERT_TRUE(waitFor([&] { return app.text("qvReportMessage") == "已上报,感谢反馈"; }, std::chrono::seconds(20)))
        << app.text("qvReportMessage").toStdString();

    // Returns home, opens the account sheet and signs out, so the second account starts from the
    // login view.
    app.click("qvNavigationBack");
    ASSERT_TRUE(app.waitForItem("qvHomeView"));
    app.click("qvNavigationTrailing");
    ASSERT_TRUE(app.waitForItem("qvSignOut"));
    app.click("qvSignOut");
    ASSERT_TRUE(app.waitForItem("qvLoginView"));

    ASSERT_NO_FATAL_FAILURE(enterSession(app, "second@example.com"));
    app.scrollTo("qvSubmitReport");
    app.screenshot("qv-session-next-account.png");
    // After the second account enters, no report message from the first account may remain.
    EXPECT_EQ(app.item("qvReportMessage"), nullptr) << app.text("qvReportMessage").toStdString();
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

}  // namespace
}  // namespace tabloom
