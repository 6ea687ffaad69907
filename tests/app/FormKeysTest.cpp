// The sign-in form of each skin driven by the keyboard alone, through the X
// server: Tab and Shift+Tab walk its controls, typing lands in the field Tab
// reached, Return in the e-mail field sends the code and moves on to the
// code field (where no code can go out, only ZR moves on), Return in the
// code field signs in.
#include <gtest/gtest.h>

#include "app/SkinnedApp.h"
#include "app/XKeyboard.h"
#include "session/AppModel.h"

namespace tabloom {
namespace {

using test::RunningApp;
using test::waitFor;
using test::XKeyboard;

struct Form {
    std::string brand;
    const test::SignInScreen& screen;
    std::string shotPrefix;
};

void PrintTo(const Form& form, std::ostream* out) { *out << form.shotPrefix; }

class FormKeys : public test::SkinnedAppTest, public ::testing::WithParamInterface<Form> {
protected:
    static bool focusIsIn(const RunningApp& app, const QString& name) {
        const QQuickItem* item = app.item(name);
        const QQuickItem* focused = app.window()->activeFocusItem();
        return item && focused && (focused == item || item->isAncestorOf(focused));
    }

    static void pressAndExpectFocus(const RunningApp& app, const std::string& key, const QString& name) {
        XKeyboard::press({key});
        EXPECT_TRUE(waitFor([&] { return focusIsIn(app, name); }))
            << key << " did not reach " << name.toStdString() << "; the keyboard is at "
            << (app.window()->activeFocusItem() ? app.window()->activeFocusItem()->objectName().toStdString() : "");
    }

    static QString textOf(const RunningApp& app, const QString& name) { return app.item(name)->property("text").toString(); }

    static void shootAt320And900(const RunningApp& app, const std::string& name) {
        for (const int width : {320, 900}) {
            app.resizeTo(width);
            app.screenshot(QString::fromStdString(name + "-" + std::to_string(width) + ".png"));
        }
        app.resizeTo(430);
    }
};

TEST_P(FormKeys, TabTypingAndReturnSignIn) {
    if (!XKeyboard::available()) GTEST_SKIP() << "no X server or no xdotool";
    const Form& form = GetParam();
    const test::SignInScreen& screen = form.screen;
    const std::string email = "walker@example.com";
    ASSERT_NO_FATAL_FAILURE(useBrand(form.brand));
    RunningApp app(nullptr, form.brand);
    ASSERT_TRUE(app.isActive());
    ASSERT_TRUE(app.waitForItem(screen.view));

    pressAndExpectFocus(app, "Tab", screen.email);
    XKeyboard::type(email);
    pressAndExpectFocus(app, "Tab", screen.code);
    XKeyboard::type("12");
    ASSERT_TRUE(waitFor([&] { return textOf(app, screen.code) == "12"; })) << textOf(app, screen.code).toStdString();
    EXPECT_EQ(textOf(app, screen.email).toStdString(), email);

    // On to the send button while it is enabled, and back through the fields.
    ASSERT_TRUE(app.item(screen.send)->isEnabled());
    pressAndExpectFocus(app, "Tab", screen.send);
    shootAt320And900(app, form.shotPrefix + "-keys-send-focused");
    pressAndExpectFocus(app, "shift+Tab", screen.code);
    XKeyboard::press({"BackSpace", "BackSpace"});
    pressAndExpectFocus(app, "shift+Tab", screen.email);

    // Return in the e-mail field: the code goes out and the keyboard moves on.
    XKeyboard::press({"Return"});
    ASSERT_TRUE(waitFor([&] { return !test::mailedCode(account_, email).empty(); }))
        << "no code mailed; the model says " << *app.model()->loginMessage;
    EXPECT_TRUE(waitFor([&] { return focusIsIn(app, screen.code); })) << "Return left the keyboard in the e-mail field";
    EXPECT_EQ(textOf(app, screen.code), "");

    XKeyboard::type(test::mailedCode(account_, email));
    ASSERT_TRUE(waitFor([&] { return app.item(screen.submit)->isEnabled(); }));
    // The send button counts down now, so Tab passes it by.
    pressAndExpectFocus(app, "Tab", screen.submit);
    shootAt320And900(app, form.shotPrefix + "-keys-submit-focused");
    pressAndExpectFocus(app, "shift+Tab", screen.code);

    XKeyboard::press({"Return"});
    EXPECT_TRUE(app.waitForItem(screen.home)) << "Return in the code field did not sign in: "
                                              << *app.model()->loginMessage;
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

// Return in the e-mail field while no code can go out (an empty field, then
// an address the send refuses): the default and QV forms keep the keyboard
// there, so the address typed next lands in the e-mail field; ZR moves on to
// the code field all the same.
TEST_P(FormKeys, ReturnWithoutACodeOnItsWay) {
    if (!XKeyboard::available()) GTEST_SKIP() << "no X server or no xdotool";
    const Form& form = GetParam();
    const test::SignInScreen& screen = form.screen;
    const bool movesOn = form.brand == "zr";
    ASSERT_NO_FATAL_FAILURE(useBrand(form.brand));
    RunningApp app(nullptr, form.brand);
    ASSERT_TRUE(app.isActive());
    ASSERT_TRUE(app.waitForItem(screen.view));

    pressAndExpectFocus(app, "Tab", screen.email);
    XKeyboard::press({"Return"});
    if (movesOn) {
        EXPECT_TRUE(waitFor([&] { return focusIsIn(app, screen.code); })) << "Return left the keyboard in the e-mail field";
        EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
        return;
    }
    XKeyboard::type("walker@");
    EXPECT_TRUE(waitFor([&] { return textOf(app, screen.email) == "walker@"; }))
        << "the e-mail field holds \"" << textOf(app, screen.email).toStdString() << "\", the code field \""
        << textOf(app, screen.code).toStdString() << "\"";
    EXPECT_EQ(textOf(app, screen.code).toStdString(), "");

    XKeyboard::press({"Return"});
    XKeyboard::type("example.com");
    EXPECT_TRUE(waitFor([&] { return textOf(app, screen.email) == "walker@example.com"; }))
        << "the e-mail field holds \"" << textOf(app, screen.email).toStdString() << "\", the code field \""
        << textOf(app, screen.code).toStdString() << "\"";
    EXPECT_EQ(textOf(app, screen.code).toStdString(), "");
    EXPECT_TRUE(focusIsIn(app, screen.email));
    EXPECT_TRUE(test::mailedCode(account_, "walker@").empty());
    EXPECT_FALSE(*app.model()->loginBusy);
    shootAt320And900(app, form.shotPrefix + "-keys-refused-return");
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

// ZR's buttons are no desktop controls of their own: Space presses one Tab has reached.
TEST_F(FormKeys, ZRSpacePressesTheButtonTabReached) {
    if (!XKeyboard::available()) GTEST_SKIP() << "no X server or no xdotool";
    const test::SignInScreen& screen = test::zrSignIn();
    const std::string email = "walker@example.com";
    ASSERT_NO_FATAL_FAILURE(useBrand("zr"));
    RunningApp app(nullptr, "zr");
    ASSERT_TRUE(app.isActive());
    ASSERT_TRUE(app.waitForItem(screen.view));
    pressAndExpectFocus(app, "Tab", screen.email);
    XKeyboard::type(email);
    pressAndExpectFocus(app, "Tab", screen.code);
    pressAndExpectFocus(app, "Tab", screen.send);
    XKeyboard::press({"space"});
    EXPECT_TRUE(waitFor([&] { return !test::mailedCode(account_, email).empty(); }))
        << "no code mailed; the model says " << *app.model()->loginMessage;
}

INSTANTIATE_TEST_SUITE_P(Skins, FormKeys,
                         ::testing::Values(Form{"", test::defaultSignIn(), "default"},
                                           Form{"qv", test::qvSignIn(), "qv"},
                                           Form{"zr", test::zrSignIn(), "zr"}),
                         [](const ::testing::TestParamInfo<Form>& skin) { return skin.param.shotPrefix; });

}  // namespace
}  // namespace tabloom
