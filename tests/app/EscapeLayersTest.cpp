// Escape in the real window closes only the topmost layer: an open sheet,
// alert or menu closes and the page under it stays; a second Escape then
// does what the page does with it (a ZR page pops, the other skins' pages stay).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include "app/SkinnedApp.h"
#include "session/AppModel.h"

namespace tabloom {
namespace {

using test::RunningApp;
using test::waitFor;

// One layer over a page: the item that opens it, the popup, the page that
// stays under it, and the page a second Escape leaves on screen.
struct Layer {
    QString opener, popup, page, afterSecondEscape;
};

class EscapeLayers : public test::SkinnedAppTest {
protected:
    static bool isOpen(const RunningApp& app, const QString& popup) {
        const QObject* found = app.window()->findChild<QObject*>(popup);
        return found && found->property("opened").toBool();
    }

    static void open(const RunningApp& app, const Layer& layer) {
        ASSERT_TRUE(app.waitForItem(layer.opener)) << layer.opener.toStdString();
        app.click(layer.opener);
        ASSERT_TRUE(waitFor([&] { return isOpen(app, layer.popup); })) << layer.popup.toStdString() << " not opened";
    }

    static void escape(const RunningApp& app) {
        QTest::keyClick(app.window(), Qt::Key_Escape);
        // A page pop follows the key at once; let its bindings settle.
        QCoreApplication::processEvents();
    }

    // Opens the layer; Escape closes it alone, a second one leaves `afterSecondEscape`.
    // `shot` names the screenshot taken between the two, if any.
    static void openAndEscapeTwice(const RunningApp& app, const Layer& layer, const QString& shot = "") {
        SCOPED_TRACE(layer.popup.toStdString());
        ASSERT_NO_FATAL_FAILURE(open(app, layer));
        escape(app);
        ASSERT_TRUE(waitFor([&] { return !isOpen(app, layer.popup); })) << "Escape left it open";
        EXPECT_NE(app.item(layer.page), nullptr) << "Escape also left the page";
        if (!shot.isEmpty()) app.screenshot(shot);
        escape(app);
        EXPECT_TRUE(app.waitForItem(layer.afterSecondEscape))
            << "after a second Escape: no " << layer.afterSecondEscape.toStdString();
    }
};

TEST_F(EscapeLayers, DefaultSheetsAndMenu) {
    ASSERT_NO_FATAL_FAILURE(useBrand(""));
    RunningApp app;
    ASSERT_NO_FATAL_FAILURE(enterGame(app, test::defaultSignIn(), "gameTile_holdem", "gamePageView"));

    openAndEscapeTwice(app, {"tableSetupExample", "tableExampleSheet", "gamePageView", "gamePageView"});
    openAndEscapeTwice(app, {"squidRow", "squidChainSheet", "gamePageView", "gamePageView"});
    app.click("platformRow_aa");
    ASSERT_TRUE(waitFor([&] { return *app.model()->platform == "aa"; }));
    openAndEscapeTwice(app, {"squidRow", "squidTableSheet", "gamePageView", "gamePageView"});

    app.click("gameBack");
    ASSERT_TRUE(app.waitForItem("homeScroll"));
    openAndEscapeTwice(app, {"logDayMenuLabel", "logDayMenu", "homeScroll", "homeScroll"});
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

TEST_F(EscapeLayers, QVSheetAndAlert) {
    ASSERT_NO_FATAL_FAILURE(useBrand("qv"));
    RunningApp app(nullptr, "qv");
    ASSERT_TRUE(app.isActive());
    ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, "player@example.com", test::qvSignIn()));
    ASSERT_TRUE(app.waitForItem("qvHomeView"));

    openAndEscapeTwice(app, {"qvNavigationTrailing", "qvAccountSheet", "qvHomeView", "qvHomeView"});
    openAndEscapeTwice(app, {"qvGuideButton", "qvGuideAlert", "qvHomeView", "qvHomeView"});

    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

TEST_F(EscapeLayers, ZRSheetsThenThePage) {
    ASSERT_NO_FATAL_FAILURE(useBrand("zr"));
    RunningApp app(nullptr, "zr");
    ASSERT_NO_FATAL_FAILURE(enterGame(app, test::zrSignIn(), "zrGame_holdem", "zrGamePageView"));

    // Each second Escape pops the game page back to the lobby; enter again.
    const auto reenter = [&] {
        app.click("zrGame_holdem");
        return app.waitForItem("zrGamePageView");
    };
    openAndEscapeTwice(app, {"zrShowExample", "zrExampleSheet", "zrGamePageView", "zrLobbyScroll"},
                       "zr-game-page-after-example-sheet-escape.png");
    ASSERT_TRUE(reenter());
    openAndEscapeTwice(app, {"zrSquidRow", "zrSquidMultiplierPopup", "zrGamePageView", "zrLobbyScroll"});
    ASSERT_TRUE(reenter());
    app.click("zrPlatformRow_aa");
    ASSERT_TRUE(waitFor([&] { return *app.model()->platform == "aa"; }));
    openAndEscapeTwice(app, {"zrSquidRow", "zrAaTablePopup", "zrGamePageView", "zrLobbyScroll"});
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

}  // namespace
}  // namespace tabloom
