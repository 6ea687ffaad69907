// A ZR secondary button's tone set by values its page publishes after the
// button was built: the sign-in page's send button turns to the info tone
// once an address is typed and back when it is erased.
#include <gtest/gtest.h>

#include <QColor>
#include <QQmlContext>
#include <QQmlExpression>
#include <QTest>

#include "app/SkinnedApp.h"

namespace tabloom {
namespace {

using test::RunningApp;
using test::waitFor;

// The colour of the button's label, the text child drawn in its look's foreground.
QColor labelColour(const RunningApp& app, const QString& button) {
    QQuickItem* found = app.item(button);
    if (!found) return {};
    const QString text = found->property("text").toString();
    QList<QQuickItem*> pending{found};
    while (!pending.isEmpty()) {
        QQuickItem* at = pending.takeFirst();
        if (at != found && at->property("text").toString() == text && at->property("color").isValid())
            return at->property("color").value<QColor>();
        pending.append(at->childItems());
    }
    return {};
}

// A colour of the ZR theme, as the button's own file sees it.
QColor themeColour(const RunningApp& app, const QString& button, const QString& expression) {
    QQuickItem* found = app.item(button);
    QQmlExpression colour(qmlContext(found), found, expression);
    return colour.evaluate().value<QColor>();
}

class ZRButtonTone : public test::SkinnedAppTest {};

TEST_F(ZRButtonTone, FollowsThePagesValuesAfterTheButtonWasBuilt) {
    ASSERT_NO_FATAL_FAILURE(useBrand("zr"));
    RunningApp app;
    ASSERT_TRUE(app.isActive());
    ASSERT_TRUE(app.waitForItem("zrLoginSend"));
    const QColor info = themeColour(app, "zrLoginSend", "ZRTone.color(\"info\")");
    ASSERT_TRUE(info.isValid());
    const QColor before = labelColour(app, "zrLoginSend");
    ASSERT_TRUE(before.isValid());
    EXPECT_NE(before, info);

    const QString email = "player@example.com";
    app.type("zrLoginEmail", email);
    EXPECT_TRUE(waitFor([&] { return labelColour(app, "zrLoginSend") == info; }))
        << "the send button stays " << labelColour(app, "zrLoginSend").name().toStdString();
    app.screenshot("zr-sign-in-send-info.png");

    for (qsizetype i = 0; i < email.size(); ++i) QTest::keyClick(app.window(), Qt::Key_Backspace);
    EXPECT_TRUE(waitFor([&] { return labelColour(app, "zrLoginSend") == before; }))
        << "the send button stays " << labelColour(app, "zrLoginSend").name().toStdString();
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

}  // namespace
}  // namespace tabloom
