// Escape in the real window closes only the topmost layer: an open sheet,
// alert or menu closes and the page under it stays; a second Escape then
// does what the page does with it: a pushed page goes back, in every skin,
// and a home page stays. Escape goes through the X server where it can.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <algorithm>

#include "app/SkinnedApp.h"
#include "app/XKeyboard.h"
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

// A page pushed by clicking `openers` in turn from the page `back`, which
// Escape shows again.
struct Pushed {
    QStringList openers;
    QString page, back;
};

class EscapeLayers : public test::SkinnedAppTest {
protected:
    // The home page under a pushed page keeps its own popups of the same name.
    static bool isOpen(const RunningApp& app, const QString& popup) {
        const auto found = app.window()->findChildren<QObject*>(popup);
        return std::any_of(found.begin(), found.end(), [](const QObject* one) { return one->property("opened").toBool(); });
    }

    static void open(const RunningApp& app, const Layer& layer) {
        ASSERT_TRUE(app.waitForItem(layer.opener)) << layer.opener.toStdString();
        app.click(layer.opener);
        ASSERT_TRUE(waitFor([&] { return isOpen(app, layer.popup); })) << layer.popup.toStdString() << " not opened";
    }

    static void escape(const RunningApp& app) {
        if (test::XKeyboard::available())
            test::XKeyboard::press({"Escape"});
        else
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

    // The same over a game page, which the second Escape leaves: its tile enters it again.
    static void escapeTwiceAndReenter(const RunningApp& app, const Layer& layer, const QString& tile,
                                      const QString& shot = "") {
        ASSERT_NO_FATAL_FAILURE(openAndEscapeTwice(app, layer, shot));
        app.click(tile);
        ASSERT_TRUE(app.waitForItem(layer.page));
    }

    static void escapeEach(const RunningApp& app, const std::vector<Pushed>& pages) {
        for (const Pushed& pushed : pages) {
            SCOPED_TRACE((pushed.openers.join(" > ") + " > " + pushed.page).toStdString());
            for (const QString& opener : pushed.openers) {
                ASSERT_TRUE(app.waitForItem(opener)) << opener.toStdString();
                app.click(opener);
            }
            ASSERT_TRUE(app.waitForItem(pushed.page));
            escape(app);
            EXPECT_TRUE(waitFor([&] { return app.item(pushed.page) == nullptr; })) << "Escape left the page";
            EXPECT_TRUE(app.waitForItem(pushed.back)) << "Escape did not go back to " << pushed.back.toStdString();
        }
    }
};

// Every place a skin pushes a page onto its stack, found from the code: the
// default home's game tiles and resume card; the QV hero's and HH row's way
// into the session page; the ZR lobby's game buttons, resume button, account
// chip and report row, and the report entry on a ZR game page.
class EscapePushedPages : public EscapeLayers {
protected:
    void signInAndEscapeEach(const std::string& brand, const test::SignInScreen& screen,
                             const std::vector<Pushed>& pages) {
        ASSERT_NO_FATAL_FAILURE(useBrand(brand));
        RunningApp app(nullptr, brand);
        ASSERT_TRUE(app.isActive());
        ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, "player@example.com", screen));
        ASSERT_TRUE(waitFor([&] { return app.model()->openPlatforms->contains("aa"); }));
        escapeEach(app, pages);
        EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
    }
};

TEST_F(EscapePushedPages, Default) {
    signInAndEscapeEach("", test::defaultSignIn(),
                        {{{"gameTile_holdem"}, "gamePageView", "homeScroll"},
                         {{"homeResume"}, "gamePageView", "homeScroll"}});
}

TEST_F(EscapePushedPages, QV) {
    signInAndEscapeEach("qv", test::qvSignIn(),
                        {{{"qvHeroEnter"}, "qvSessionView", "qvHomeScroll"},
                         {{"qvHHRow"}, "qvSessionView", "qvHomeScroll"}});
}

TEST_F(EscapePushedPages, ZR) {
    signInAndEscapeEach("zr", test::zrSignIn(),
                        {{{"zrGame_holdem"}, "zrGamePageView", "zrLobbyScroll"},
                         {{"zrResumeButton"}, "zrGamePageView", "zrLobbyScroll"},
                         {{"zrAccountChip"}, "zrAccountView", "zrLobbyScroll"},
                         {{"zrReportRow"}, "zrFeedbackView", "zrLobbyScroll"},
                         {{"zrGame_holdem", "zrFeedbackEntry"}, "zrFeedbackView", "zrGamePageView"}});
}

TEST_F(EscapeLayers, DefaultSheetsAndMenu) {
    ASSERT_NO_FATAL_FAILURE(useBrand(""));
    RunningApp app;
    ASSERT_NO_FATAL_FAILURE(enterGame(app, test::defaultSignIn(), "gameTile_holdem", "gamePageView"));

    const QString tile = "gameTile_holdem";
    ASSERT_NO_FATAL_FAILURE(escapeTwiceAndReenter(
        app, {"tableSetupExample", "tableExampleSheet", "gamePageView", "homeScroll"}, tile,
        "default-game-page-after-example-sheet-escape.png"));
    ASSERT_NO_FATAL_FAILURE(escapeTwiceAndReenter(app, {"squidRow", "squidChainSheet", "gamePageView", "homeScroll"}, tile));
    ASSERT_NO_FATAL_FAILURE(
        escapeTwiceAndReenter(app, {"logDayMenuLabel", "logDayMenu", "gamePageView", "homeScroll"}, tile));
    app.click("platformRow_aa");
    ASSERT_TRUE(waitFor([&] { return *app.model()->platform == "aa"; }));
    openAndEscapeTwice(app, {"squidRow", "squidTableSheet", "gamePageView", "homeScroll"});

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

    const QString tile = "zrGame_holdem";
    ASSERT_NO_FATAL_FAILURE(escapeTwiceAndReenter(
        app, {"zrShowExample", "zrExampleSheet", "zrGamePageView", "zrLobbyScroll"}, tile,
        "zr-game-page-after-example-sheet-escape.png"));
    ASSERT_NO_FATAL_FAILURE(escapeTwiceAndReenter(
        app, {"zrSquidRow", "zrSquidMultiplierPopup", "zrGamePageView", "zrLobbyScroll"}, tile));
    app.click("zrPlatformRow_aa");
    ASSERT_TRUE(waitFor([&] { return *app.model()->platform == "aa"; }));
    openAndEscapeTwice(app, {"zrSquidRow", "zrAaTablePopup", "zrGamePageView", "zrLobbyScroll"});
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

}  // namespace
}  // namespace tabloom
