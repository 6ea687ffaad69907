// The problem report in the real window: the default skin's draft typed on
// the home page shows in the game page's editor, which uploads it, and a
// successful upload empties the editor on both pages; ZR's day row opens its
// menu wherever it is pressed.
#include <gtest/gtest.h>

#include <QDate>
#include <filesystem>
#include <fstream>

#include "app/SkinnedApp.h"
#include "app/XPointer.h"
#include "session/AppModel.h"

namespace tabloom {
namespace {

using test::RunningApp;
using test::waitFor;
using test::XPointer;

class ReportEditor : public test::SkinnedAppTest {};

TEST_F(ReportEditor, ShowsTheSharedDraftAndEmptiesAfterAnUpload) {
    const QString draft = "no advice after the flop";
    ASSERT_NO_FATAL_FAILURE(useBrand(""));
    RunningApp app;
    ASSERT_TRUE(app.isActive());
    ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, "player@example.com"));
    ASSERT_TRUE(app.waitForItem("logDescription"));
    app.type("logDescription", draft);
    EXPECT_TRUE(waitFor([&] { return app.item("logSubmit")->isEnabled(); }));

    app.click("gameTile_holdem");
    ASSERT_TRUE(app.waitForItem("gamePageView"));
    ASSERT_TRUE(app.waitForItem("logDescription"));
    EXPECT_TRUE(waitFor([&] { return app.text("logDescription") == draft; }))
        << "the game page's editor shows \"" << app.text("logDescription").toStdString() << "\"";
    app.screenshot("report-draft-on-game-page.png");

    ASSERT_TRUE(waitFor([&] { return app.item("logSubmit")->isEnabled(); }));
    app.click("logSubmit");
    ASSERT_TRUE(waitFor([&] { return *app.model()->logReportOK; }, std::chrono::seconds(30)))
        << *app.model()->logReportMessage;
    EXPECT_TRUE(waitFor([&] { return app.text("logDescription").isEmpty(); }))
        << "the editor kept \"" << app.text("logDescription").toStdString() << "\"";
    EXPECT_FALSE(app.item("logSubmit")->isEnabled());

    app.click("gameBack");
    ASSERT_TRUE(waitFor([&] { return app.item("gamePageView") == nullptr; }));
    ASSERT_TRUE(app.waitForItem("logDescription"));
    EXPECT_TRUE(app.text("logDescription").isEmpty());
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

}  // namespace
}  // namespace tabloom

namespace tabloom {
namespace {

// The ZR day row is drawn as one field (calendar, "日志日期", the day and the
// chevron in one outline): a press on any part of it, or between the parts,
// opens the menu of days, at the narrowest width and a wide one.
TEST_F(ReportEditor, ZRDayRowOpensTheMenuWherePressed) {
    if (!XPointer::available()) GTEST_SKIP() << "no X server or no xdotool";
    keepEarlierLogs();
    ASSERT_NO_FATAL_FAILURE(useBrand("zr"));
    RunningApp app(nullptr, "zr");
    ASSERT_NO_FATAL_FAILURE(enterZRReport(app));
    ASSERT_TRUE(app.waitForItem("logDayMenuLabel")) << "no days listed";
    QObject* menu = app.window()->findChild<QObject*>("logDayMenu");
    ASSERT_NE(menu, nullptr);
    // The floating window stays on top at the screen's top right: the row goes below it.
    app.window()->setY(360);
    ASSERT_TRUE(waitFor([&] { return app.window()->y() == 360; }));

    for (const int width : {320, 900}) {
        SCOPED_TRACE(width);
        app.resizeTo(width);
        ASSERT_TRUE(app.waitStill()) << "the page never stood still at " << width;
        app.scrollTo("zrLogDayRow");
        ASSERT_TRUE(app.waitStill()) << "the page never stood still after the scroll";
        const QQuickItem& row = *app.item("zrLogDayRow");
        const auto middleOf = [&](const QString& name) {
            const QQuickItem* part = app.item(name);
            return part ? row.mapFromItem(part, QPointF(part->width() / 2, part->height() / 2)) : QPointF(-1, -1);
        };
        const QQuickItem* caption = app.item("logDayCaption");
        const qreal captionEnd = row.mapFromItem(caption, QPointF(caption->width(), 0)).x();
        const qreal dayStart = row.mapFromItem(app.item("logDayMenuLabel"), QPointF(0, 0)).x();
        const std::pair<std::string, QPointF> spots[] = {
            {"calendar", middleOf("zrLogDayIcon")},
            {"label", middleOf("logDayCaption")},
            {"day", middleOf("logDayChosen")},
            {"chevron", middleOf("logDayChevron")},
            {"between the label and the day", QPointF((captionEnd + dayStart) / 2, row.height() / 2)},
            {"the outline's leading edge", QPointF(4, row.height() / 2)},
        };
        for (const auto& [part, at] : spots) {
            SCOPED_TRACE(part);
            ASSERT_TRUE(QRectF(0, 0, row.width(), row.height()).contains(at)) << at.x() << "," << at.y();
            XPointer::click(row, at);
            const QPointF pressed = row.mapToScene(at);
            EXPECT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }))
                << "the menu stayed shut; pressed at " << pressed.x() << "," << pressed.y();
            if (part == "chevron") app.screenshot(QString("zr-report-day-menu-from-row-%1.png").arg(width));
            QMetaObject::invokeMethod(menu, "close");
            ASSERT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
        }
    }
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

}  // namespace
}  // namespace tabloom
