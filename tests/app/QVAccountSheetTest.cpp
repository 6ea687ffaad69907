// The QV account sheet in the real window: a common address stands whole
// beside its label at every width a user gives the window, and only an
// address longer than the row is cut.
#include <gtest/gtest.h>

#include <QQuickItem>

#include "app/LayoutCheck.h"
#include "app/SkinnedApp.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using test::RunningApp;
using test::waitFor;

class QVAccountSheet : public test::SkinnedAppTest {
protected:
    QVAccountSheet() : SkinnedAppTest(R"(["hh"])") {}

    // From the home page, the sheet open.
    static void openSheet(const RunningApp& app) {
        app.click("qvNavigationTrailing");
        QObject* sheet = app.window()->findChild<QObject*>("qvAccountSheet");
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(waitFor([&] { return sheet->property("opened").toBool(); }));
    }
};

TEST_F(QVAccountSheet, TheAddressTakesTheRoomItsLabelLeaves) {
    ASSERT_NO_FATAL_FAILURE(useBrand("qv"));
    const struct {
        std::string email;
        bool wholeAtEveryWidth;
    } cases[] = {{"player@example.com", true}, {"a.rather.long.player.name@some-company.example.com", false}};
    RunningApp app(nullptr, "qv");
    ASSERT_TRUE(app.isActive());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, c.email, test::qvSignIn()));
        ASSERT_NO_FATAL_FAILURE(openSheet(app));
        for (const int width : {320, 360, 430, 900}) {
            SCOPED_TRACE(width);
            app.resizeTo(width);
            waitFor([] { return false; }, 150ms);
            const QQuickItem* value = app.item("qvEmailRowValue");
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->property("text").toString(), QString::fromStdString(c.email));
            const QQuickItem* row = value->parentItem();
            // The label's side of the row: its margin, the label, the gap.
            const qreal room = row->width() - 16 - 16 - 12 - row->childItems().front()->implicitWidth();
            const bool fits = value->implicitWidth() <= room;
            if (c.wholeAtEveryWidth) {
                EXPECT_TRUE(fits) << room << " px for " << value->implicitWidth();
            }
            EXPECT_EQ(value->property("truncated").toBool(), !fits)
                << value->width() << " px for " << value->implicitWidth() << " px of text, " << room << " px free";
            // Cut or whole, it stays beside its label, inside the row.
            EXPECT_GE(value->x(), row->childItems().front()->x() + row->childItems().front()->width());
            EXPECT_LE(value->x() + value->width(), row->width());
            EXPECT_TRUE(test::layoutFaults(app.window()).isEmpty())
                << test::layoutFaults(app.window()).join("\n").toStdString();
            app.screenshot(QString("qv-account-sheet-%1-%2.png").arg(c.wholeAtEveryWidth ? "short" : "long").arg(width));
        }
        app.click("qvSignOut");
        ASSERT_TRUE(app.waitForItem("qvLoginView"));
    }
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

}  // namespace
}  // namespace tabloom
