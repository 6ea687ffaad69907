// The Squid sheets of both skins in the real window: each opened from its
// card, closed by each of its buttons and by Escape, and the window resized
// three times after the close, with no crash and no QML warning.
#include <gtest/gtest.h>

#include <QTest>

#include "app/SkinnedApp.h"
#include "session/AppModel.h"

namespace tabloom {
namespace {

using test::RunningApp;
using test::waitFor;

const QString escape = "Escape";
// The main window's least width.
const int narrowest = 320;

struct SheetSkin {
    std::string brand;
    const test::SignInScreen& signIn;
    QString gameTile, gamePage, platformRow, squidRow, cancel, done;
};

class SquidSheets : public test::SkinnedAppTest, public ::testing::WithParamInterface<const char*> {
protected:
    static SheetSkin skin(const std::string& brand) {
        if (brand == "zr")
            return {"zr", test::zrSignIn(), "zrGame_holdem", "zrGamePageView", "zrPlatformRow_", "zrSquidRow",
                    "zrSheetCancel", "zrSheetSave"};
        return {"", test::defaultSignIn(), "gameTile_holdem", "gamePageView", "platformRow_", "squidRow",
                "sheetCancel", "sheetDone"};
    }
};

TEST_P(SquidSheets, SurviveAResizeAfterEachWayOfClosing) {
    const SheetSkin s = skin(GetParam());
    ASSERT_NO_FATAL_FAILURE(useBrand(s.brand));
    RunningApp app;
    ASSERT_NO_FATAL_FAILURE(enterGame(app, s.signIn, s.gameTile, s.gamePage));

    // "wpk" edits the chain, "aa" the table.
    for (const std::string platform : {"wpk", "aa"}) {
        SCOPED_TRACE(platform);
        const QString row = s.platformRow + QString::fromStdString(platform);
        ASSERT_TRUE(app.waitForItem(row));
        app.click(row);
        const bool switched = waitFor([&] { return *app.model()->platform == platform; });
        if (!switched) app.screenshot("squid-switch-failed.png");
        ASSERT_TRUE(switched);
        for (const QString& way : {s.done, s.cancel, escape}) {
            SCOPED_TRACE(way.toStdString());
            ASSERT_TRUE(app.waitForItem(s.squidRow));
            app.click(s.squidRow);
            ASSERT_TRUE(app.waitForItem(s.done)) << "the sheet did not open";
            const QString shot = QString::fromStdString((s.brand.empty() ? "default" : s.brand) + "-squid-sheet-" + platform);
            if (way == s.done) {
                app.screenshot(shot + ".png");
                app.resizeTo(narrowest);
                app.screenshot(shot + "-narrow.png");
                app.resizeTo(430);
            }
            if (way == escape)
                QTest::keyClick(app.window(), Qt::Key_Escape);
            else
                app.click(way);
            ASSERT_TRUE(waitFor([&] { return app.item(s.done) == nullptr && app.item(s.cancel) == nullptr; }))
                << "the sheet stayed open";
            for (const int width : {narrowest, 600, 430}) app.resizeTo(width);
            ASSERT_TRUE(app.waitForItem(s.squidRow)) << "the card is gone after the resize";
        }
    }
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

INSTANTIATE_TEST_SUITE_P(BothSkins, SquidSheets, ::testing::Values("", "zr"),
                         [](const auto& p) { return std::string(*p.param ? p.param : "default"); });

}  // namespace
}  // namespace tabloom
