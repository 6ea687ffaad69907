// Every menu, sheet and alert of the three skins, open while the window is
// resized to its least size and to a wide one: a menu closes or stays at its
// trigger, a sheet stays at the window's foot across the page's column, an
// alert in the window's middle. Each is written as
// popup-<skin>-<name>-<width>.png under build/<preset>/ui-screenshots.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSize>
#include <cmath>
#include <sstream>
#include <string>

#include "app/SkinnedApp.h"
#include "session/AppModel.h"

namespace tabloom {
namespace {

using test::RunningApp;
using test::waitFor;

// Maps the item's own bounds into scene coordinates, the same frame as the window rectangle built
// at 0,0 in inPlace, so frames, triggers and window can be compared directly.
QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// Formats a rectangle for failure messages. For example, a 200 by 40 item at 10,20 reads "10,20
// 200x40".
std::string text(const QRectF& rect) {
    std::ostringstream out;
    out << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
    return out.str();
}

// Where a popup belongs in the window.
enum class Place { trigger, foot, middle };

// One case: the objectName of the item clicked to open the popup, the objectName of the popup
// looked up under the window, and where the popup must sit.
struct Opened {
    QString opener;
    QString popup;
    Place place;
};

// The fixture adds no state. Both helpers are static, and each test calls expectKeptInPlace once
// per popup, in the order the page can reach them.
class PopupsAcrossResizes : public test::SkinnedAppTest {
protected:
    // Opens the popup through its opener, resizes the window to its least
    // size and to a wide one, and checks the popup's place after each.
    static void expectKeptInPlace(const RunningApp& app, const QString& skin, const Opened& opened) {
        // Names the popup in every failure from this shared helper, so a failure shows which case
        // broke.
        SCOPED_TRACE(opened.popup.toStdString());
        // Laid out anew at the window's width.
        ASSERT_TRUE(app.waitForItem(opened.opener));
        // Waits until the opener's right edge lies within the window's width, so the click lands
        // on an item laid out for the current size rather than one left over from the last case.
        ASSERT_TRUE(waitFor([&] { return sceneRect(app.item(opened.opener)).right() <= app.window()->width(); }));
        app.click(opened.opener);
        // Looked up by objectName among the window's children after the click. A null result means
        // no object of that name exists.
        QObject* popup = app.window()->findChild<QObject*>(opened.popup);
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(waitFor([&] { return popup->property("opened").toBool(); })) << "not opened";
        // The first pass checks the narrowest size the window allows; the second checks a wide
        // 900x700.
        const QSize least = app.window()->minimumSize();
        for (const QSize size : {least, QSize(900, 700)}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
            app.window()->resize(size);
            std::string seen;
            // The size is checked inside the wait because the resize may apply later. `seen` keeps
            // the last description, which becomes the failure message.
            EXPECT_TRUE(waitFor([&] { return app.window()->size() == size && inPlace(app, popup, opened, seen); }))
                << seen;
            // Only the width goes into the name. For example, the default skin's day menu at the
            // wide size is written as popup-default-logDayMenu-900.png.
            app.screenshot(QString("popup-%1-%2-%3.png").arg(skin, opened.popup).arg(size.width()));
        }
        // Closes the popup, waits until it is hidden, and restores 430x860. Waiting for that size
        // ensures the next case opens from the same layout.
        QMetaObject::invokeMethod(popup, "close");
        ASSERT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }));
        app.window()->resize(430, 860);
        ASSERT_TRUE(waitFor([&] { return app.window()->size() == QSize(430, 860); }));
    }

    // Whether `popup` is where `opened` says; `seen` tells where it is otherwise.
    static bool inPlace(const RunningApp& app, QObject* popup, const Opened& opened, std::string& seen) {
        // A closed popup passes only for a trigger menu, which may close on a resize. A closed
        // sheet or alert fails, and `seen` reads "closed".
        if (!popup->property("visible").toBool()) {
            seen = "closed";
            return opened.place == Place::trigger;
        }
        // Measures the popup's background item, the frame actually drawn. Without one the result
        // is false and `seen` is left as it was.
        const auto* frame = popup->property("background").value<QQuickItem*>();
        if (!frame) return false;
        const QRectF drawn = sceneRect(frame);
        const QRectF window(0, 0, app.window()->width(), app.window()->height());
        seen = "at " + text(drawn) + " in " + text(window);
        // Allows one pixel of slack on each side for rounding. For example, a frame from -0.5 to
        // 430.5 in a 430-wide window still counts as within.
        const bool within = window.adjusted(-1, -1, 1, 1).contains(drawn);
        switch (opened.place) {
            case Place::trigger: {
                // Hanging from the trigger's trailing edge, just under or over it.
                const QRectF trigger = sceneRect(app.item(opened.opener));
                seen += ", trigger at " + text(trigger);
                // For example, a trigger bottom at 100 and a frame top at 104 give below = 4,
                // which passes. A gap of 11 on both sides fails, as does any overlap, where both
                // gaps are negative.
                const qreal below = drawn.top() - trigger.bottom();
                const qreal above = trigger.top() - drawn.bottom();
                const bool hangs = (below >= 0 && below <= 10) || (above >= 0 && above <= 10);
                return within && hangs && std::abs(drawn.right() - trigger.right()) <= 1;
            }
            case Place::foot:
                // The bottom edge must be within 1 px of the window's foot, and the frame centred
                // across within 1 px. The width is bounded only by `within`.
                return within && std::abs(drawn.bottom() - window.bottom()) <= 1 &&
                       std::abs(drawn.center().x() - window.center().x()) <= 1;
            case Place::middle:
                // The frame must be centred on both axes within 1 px.
                return within && std::abs(drawn.center().x() - window.center().x()) <= 1 &&
                       std::abs(drawn.center().y() - window.center().y()) <= 1;
        }
        // Reached only if `place` holds a value outside the enum.
        return false;
    }
};

TEST_F(PopupsAcrossResizes, DefaultSkin) {
    keepEarlierLogs();
    ASSERT_NO_FATAL_FAILURE(useBrand(""));
    RunningApp app;
    ASSERT_NO_FATAL_FAILURE(enterGame(app, test::defaultSignIn(), "gameTile_holdem", "gamePageView"));
    expectKeptInPlace(app, "default", {"tableSetupExample", "tableExampleSheet", Place::foot});
    expectKeptInPlace(app, "default", {"squidRow", "squidChainSheet", Place::foot});
    app.click("platformRow_aa");
    // The third sheet has the same opener as the second but only exists once platform aa is
    // chosen. The wait on the model's platform ensures the row shows aa's popup before it is
    // opened.
    ASSERT_TRUE(waitFor([&] { return *app.model()->platform == "aa"; }));
    expectKeptInPlace(app, "default", {"squidRow", "squidTableSheet", Place::foot});
    app.click("gameBack");
    // The day menu appears only when days are listed, so its absence is reported separately from a
    // misplaced menu.
    ASSERT_TRUE(app.waitForItem("logDayMenuLabel")) << "no days listed";
    expectKeptInPlace(app, "default", {"logDayMenuLabel", "logDayMenu", Place::trigger});
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

TEST_F(PopupsAcrossResizes, QVSkin) {
    keepEarlierLogs();
    ASSERT_NO_FATAL_FAILURE(useBrand("qv"));
    RunningApp app(nullptr, "qv");
    ASSERT_TRUE(app.isActive());
    // Signs in and waits until hh is among the open platforms before the home page's account sheet
    // and guide alert are checked. The session page is entered afterward for the day menu.
    ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, "player@example.com", test::qvSignIn()));
    ASSERT_TRUE(waitFor([&] { return app.model()->openPlatforms->contains("hh"); }));
    expectKeptInPlace(app, "qv", {"qvNavigationTrailing", "qvAccountSheet", Place::foot});
    expectKeptInPlace(app, "qv", {"qvGuideButton", "qvGuideAlert", Place::middle});
    app.click("qvHeroEnter");
    ASSERT_TRUE(app.waitForItem("qvSessionView"));
    ASSERT_TRUE(app.waitForItem("logDayMenuLabel")) << "no days listed";
    expectKeptInPlace(app, "qv", {"logDayMenuLabel", "logDayMenu", Place::trigger});
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

// Starts on the report page for the day menu, then navigates back to the ZR game page for two
// sheets. The aa table popup is checked only after switching the platform to aa.
TEST_F(PopupsAcrossResizes, ZRSkin) {
    keepEarlierLogs();
    ASSERT_NO_FATAL_FAILURE(useBrand("zr"));
    RunningApp app(nullptr, "zr");
    ASSERT_NO_FATAL_FAILURE(enterZRReport(app));
    ASSERT_TRUE(app.waitForItem("logDayMenuLabel")) << "no days listed";
    expectKeptInPlace(app, "zr", {"logDayMenuLabel", "logDayMenu", Place::trigger});
    app.click("zrNavigationBack");
    ASSERT_TRUE(app.waitForItem("zrGame_holdem"));
    app.click("zrGame_holdem");
    ASSERT_TRUE(app.waitForItem("zrGamePageView"));
    expectKeptInPlace(app, "zr", {"zrShowExample", "zrExampleSheet", Place::foot});
    expectKeptInPlace(app, "zr", {"zrSquidRow", "zrSquidMultiplierPopup", Place::foot});
    app.click("zrPlatformRow_aa");
    ASSERT_TRUE(waitFor([&] { return *app.model()->platform == "aa"; }));
    expectKeptInPlace(app, "zr", {"zrSquidRow", "zrAaTablePopup", Place::foot});
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

}  // namespace
}  // namespace tabloom
