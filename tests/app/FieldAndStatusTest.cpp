// Finishes in the real window at a phone's widths and a wide one: the ZR
// e-mail field, out of focus, reads from the start of its entry; the
// default mahjong status line stands in line with the step texts around it;
// a ZR step's button stays in its card whatever width the page opens at.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QRectF>

#include "app/SkinnedApp.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using test::RunningApp;
using test::waitFor;

const int widths[] = {320, 360, 430, 900};

// Where the first character of a text input is drawn, in the input's own frame.
qreal firstCharacterX(QQuickItem* input) {
    QRectF at;
    QMetaObject::invokeMethod(input, "positionToRectangle", Q_RETURN_ARG(QRectF, at), Q_ARG(int, 0));
    return at.x();
}

class FieldAndStatus : public test::SkinnedAppTest {
protected:
    FieldAndStatus() : SkinnedAppTest(R"(["wpk","aa","majsoul"])") {}

    static void settleAt(const RunningApp& app, int width) {
        app.resizeTo(width);
        waitFor([] { return false; }, 150ms);
    }
};

TEST_F(FieldAndStatus, AZREntryOutOfFocusShowsItsStart) {
    ASSERT_NO_FATAL_FAILURE(useBrand("zr"));
    RunningApp app(nullptr, "zr");
    ASSERT_TRUE(app.waitForItem("zrLoginEmail"));
    settleAt(app, 320);
    app.type("zrLoginEmail", "a.rather.long.player.name@some-company.example.com");
    auto* input = app.item("zrLoginEmail")->property("input").value<QQuickItem*>();
    ASSERT_NE(input, nullptr);
    ASSERT_LT(firstCharacterX(input), -1) << "typed to its end, the entry scrolls";

    // The user goes on to the code.
    app.click("zrLoginCode");
    ASSERT_TRUE(waitFor([&] { return !input->hasActiveFocus(); }));
    for (const int width : widths) {
        SCOPED_TRACE(width);
        settleAt(app, width);
        EXPECT_NEAR(firstCharacterX(input), 0, 0.5);
        app.screenshot(QString("zr-login-email-unfocused-%1.png").arg(width));
    }
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

TEST_F(FieldAndStatus, TheMahjongStatusLinesUpWithTheStepTexts) {
    ASSERT_NO_FATAL_FAILURE(useBrand(""));
    RunningApp app;
    ASSERT_NO_FATAL_FAILURE(enterGame(app, test::defaultSignIn(), "gameTile_mahjong", "gamePageView"));
    ASSERT_TRUE(app.waitForItem("majsoulStatus"));
    for (const int width : widths) {
        SCOPED_TRACE(width);
        settleAt(app, width);
        app.scrollTo("majsoulStatus");
        const auto left = [&](const QString& name) {
            const QQuickItem* item = app.item(name);
            return item ? item->mapToScene(QPointF(0, 0)).x() : -1.0;
        };
        EXPECT_NEAR(left("majsoulStatus"), left("stepDetail2"), 0.5);
        EXPECT_NEAR(left("majsoulStatus"), left("stepTitle3"), 0.5);
        app.screenshot(QString("default-mahjong-status-%1.png").arg(width));
    }
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

// Opened at the least width, the step's button only then knows its own
// width; the card must still place it under the texts, and beside them once
// the window is wide.
TEST_F(FieldAndStatus, AZRStepsButtonStaysInItsCardWhereverThePageOpens) {
    ASSERT_NO_FATAL_FAILURE(useBrand("zr"));
    RunningApp app(nullptr, "zr");
    ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, "player@example.com", test::zrSignIn()));
    ASSERT_TRUE(app.waitForItem("zrGame_holdem"));
    settleAt(app, 320);
    app.click("zrGame_holdem");
    ASSERT_TRUE(app.waitForItem("zrPipToggle"));
    waitFor([] { return false; }, 150ms);
    const auto scene = [&](const QString& name) {
        const QQuickItem* item = app.item(name);
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    for (const int width : {320, 900, 320}) {
        SCOPED_TRACE(width);
        settleAt(app, width);
        app.scrollTo("zrPipToggle");
        const QRectF button = scene("zrPipToggle");
        const QRectF hint = scene("zrStepHint3");
        const qreal padding = app.item("zrControlCard")->property("padding").toReal();
        EXPECT_LE(button.right(), scene("zrControlCard").right() - padding + 0.5);
        if (width == 320) {
            EXPECT_GE(button.top(), hint.bottom()) << "under the texts";
        } else {
            EXPECT_GT(button.left(), hint.right()) << "beside the texts";
        }
        app.screenshot(QString("zr-step-button-%1.png").arg(width));
    }
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

}  // namespace
}  // namespace tabloom
