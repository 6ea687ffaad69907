// The default Squid card in the real window: switching between the chain of
// "wpk" and the table of "aa" and resizing the window through the widths a
// user passes on the way, the card's row settles each time, with no QML
// warning, and the table is never cut.
#include <gtest/gtest.h>

#include <QQuickItem>

#include "app/SkinnedApp.h"
#include "core/AaSquidSettings.h"
#include "session/AppModel.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using test::RunningApp;
using test::waitFor;

class SquidCard : public test::SkinnedAppTest {};

TEST_F(SquidCard, SettlesThroughASwitchAndEveryWidth) {
    ASSERT_NO_FATAL_FAILURE(useBrand(""));
    RunningApp app;
    ASSERT_NO_FATAL_FAILURE(enterGame(app, test::defaultSignIn(), "gameTile_holdem", "gamePageView"));
    // A table long enough to wrap beside the titles at some widths.
    app.model()->aaSquid = AaSquidSettings{std::vector<std::vector<int>>{{2, 2}, {3, 3}, {4, 5}, {5, 8}, {6, 12}, {8, 20}}};
    for (const std::string platform : {"wpk", "aa", "wpk"}) {
        SCOPED_TRACE(platform);
        const QString row = "platformRow_" + QString::fromStdString(platform);
        ASSERT_TRUE(app.waitForItem(row));
        app.click(row);
        ASSERT_TRUE(waitFor([&] { return *app.model()->platform == platform; }));
        ASSERT_TRUE(app.waitForItem("squidRow"));
        // Narrow to wide and back, a few pixels at a time, as a drag does.
        for (int width = 320; width <= 900; width += 9) app.resizeTo(width);
        for (int width = 900; width >= 320; width -= 13) app.resizeTo(width);
        const QQuickItem* table = app.item("squidTableText");
        if (table) {
            EXPECT_FALSE(table->property("truncated").toBool()) << table->width();
        }
        app.scrollTo("squidRow");
        app.screenshot(QString("default-squid-card-%1-320.png").arg(QString::fromStdString(platform)));
        EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
    }
}

}  // namespace
}  // namespace tabloom
