// Every screen of the three skins in the real window, at the window's least
// width, at 360, at 430 and at 900: with its sheets, menus and alerts open
// and in the states that make a screen longer (a long e-mail address, the
// sign-in running out or refused, a failed device binding, a session on the
// air with advice, guidance and an error, a problem report sent, a build not
// ready). Nothing may leave the window or its card, no
// wrapping text may be cut, and no QML warning may appear; in the wide window
// the content keeps to a phone-wide column in the middle while the
// backgrounds fill the window. Each screen at each width is written as
// layout-<skin>-<screen>-<width>.png under build/<preset>/ui-screenshots.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "app/FreshHomeTest.h"
#include "app/LayoutCheck.h"
#include "app/RunningApp.h"
#include "platform/files/Bundle.h"
#include "session/AppModel.h"
#include "support/StandinProcess.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using test::application;
using test::RunningApp;
using test::waitFor;

// The widest the page's column grows: a large phone's width.
constexpr qreal readableColumn = 480;
const int wideWindow = 900;

// 28 characters: the longest address the header was seen to break on.
const std::string longEmail = "a.very.long.player@games.com";
const std::string longerEmail = "a.much.longer.player.address.for.tests@example.com";

class NarrowLayout : public test::FreshHomeTest {
protected:

    // A ready build of `brand` whose open platforms, recognition server and
    // sign-in all live at the account stand-in.
    void useBuild(const std::string& brand, const test::StandinProcess& account) const {
        const std::string base = "ws://127.0.0.1:" + std::to_string(account.port);
        const auto bundle = test::readyBundle(account.port, {{"TabloomBrand", brand},
                                                             {"TabloomDefaultServerURL", base},
                                                             {"TabloomPineappleServerURL", base}});
        ASSERT_NE(bundle, nullptr) << "no Info.plist in " << TABLOOM_APP_DIR;
        plat::Bundle::setMain(bundle);
    }

    // The window at its least width, at 360, at 430 and wide, each drawn,
    // written and checked; a page that scrolls also written at its end,
    // unless a popup open over it would stay behind.
    static void checkWidths(const RunningApp& app, const QString& screen, bool scroll = true) {
        QQuickWindow* window = app.window();
        const int least = window->minimumWidth();
        for (const int width : {least, 360, 430, wideWindow}) {
            SCOPED_TRACE(screen.toStdString() + " at " + std::to_string(width));
            window->resize(width, 900);
            ASSERT_TRUE(waitFor([&] { return window->width() == width; }));
            // Layouts settle over a few polishes after a resize.
            waitFor([] { return false; }, 150ms);
            QQuickItem* page = scroll ? scrolling(window->contentItem()) : nullptr;
            if (page) page->setProperty("contentY", 0);
            app.screenshot(QString("layout-%1-%2.png").arg(screen).arg(width));
            const QStringList faults = test::layoutFaults(window);
            EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
            if (width > readableColumn) {
                const QStringList wide = test::wideLayoutFaults(window, readableColumn);
                EXPECT_TRUE(wide.isEmpty()) << wide.join("\n").toStdString();
            }
            // And the end of a page that scrolls, for a person to look at.
            if (page) {
                page->setProperty("contentY", page->property("contentHeight").toReal() - page->height());
                app.screenshot(QString("layout-%1-%2-end.png").arg(screen).arg(width));
                page->setProperty("contentY", 0);
            }
        }
        // The walk goes on at a phone's width.
        window->resize(430, 900);
        ASSERT_TRUE(waitFor([&] { return window->width() == 430; }));
        waitFor([] { return false; }, 150ms);
    }

    // The last visible page that is taller than its view, the one on top.
    static QQuickItem* scrolling(QQuickItem* item) {
        if (!item->isVisible()) return nullptr;
        QQuickItem* found = nullptr;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* inner = scrolling(child)) found = inner;
        if (found) return found;
        const bool flicks = item->inherits("QQuickFlickable") && !item->inherits("QQuickTextEdit");
        return flicks && item->property("contentHeight").toReal() > item->height() + 1 ? item : nullptr;
    }

    // Scrolls the page that holds the named item until the item is in the middle of it.
    static void reveal(const RunningApp& app, const QString& name) {
        ASSERT_TRUE(app.waitForItem(name)) << name.toStdString();
        QQuickItem* target = app.item(name);
        for (QQuickItem* up = target->parentItem(); up; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable")) continue;
            const qreal y = target->mapToItem(up->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
            const qreal most = std::max(0.0, up->property("contentHeight").toReal() - up->height());
            up->setProperty("contentY", std::clamp(y + target->height() / 2 - up->height() / 2, 0.0, most));
            return;
        }
    }

    static void tap(const RunningApp& app, const QString& name) {
        ASSERT_NO_FATAL_FAILURE(reveal(app, name));
        app.click(name);
    }

    static QObject* popup(const RunningApp& app, const QString& name) {
        return app.window()->findChild<QObject*>(name);
    }

    // Opens a sheet or menu by tapping `opener`, checks the window with it open, closes it.
    static void checkSheet(const RunningApp& app, const QString& opener, const QString& sheet, const QString& screen) {
        tap(app, opener);
        ASSERT_TRUE(waitFor([&] {
            QObject* found = popup(app, sheet);
            return found && found->property("opened").toBool();
        })) << sheet.toStdString() << (popup(app, sheet) ? " not opened" : " not found");
        checkWidths(app, screen, false);
        QMetaObject::invokeMethod(popup(app, sheet), "close");
        ASSERT_TRUE(waitFor([&] { return !popup(app, sheet)->property("visible").toBool(); })) << sheet.toStdString();
    }

    // `typed`: the address is in the field already.
    static void signInWith(const RunningApp& app, const test::StandinProcess& account, const std::string& email,
                           const QString& prefix, const QString& sendCode, const QString& submit, bool typed = false) {
        if (!typed) app.type(prefix + "Email", QString::fromStdString(email));
        ASSERT_TRUE(waitFor([&] { return app.item(sendCode)->isEnabled(); }));
        app.click(sendCode);
        ASSERT_TRUE(waitFor([&] { return !test::mailedCode(account, email).empty(); }));
        app.type(prefix + "Code", QString::fromStdString(test::mailedCode(account, email)));
        ASSERT_TRUE(waitFor([&] { return app.item(submit)->isEnabled(); }));
        app.click(submit);
    }

    // How many pixels of the named item are drawn in ZR's accent colour: a
    // spinner in the accent is seen, the style's dark default is not.
    static int accentPixels(const RunningApp& app, const QString& name) {
        reveal(app, name);
        const QQuickItem* item = app.item(name);
        if (!item) return 0;
        return app.pixelsOf(item, [](const QColor& seen) {
            return std::abs(seen.red() - 91) + std::abs(seen.green() - 216) + std::abs(seen.blue() - 246) < 60;
        });
    }

    // Turns the named switch on, as the page shows it in its on-colour.
    static void switchOn(const RunningApp& app, const QString& name) {
        ASSERT_NO_FATAL_FAILURE(tap(app, name));
        EXPECT_TRUE(waitFor([&] { return app.item(name)->property("checked").toBool(); })) << name.toStdString();
    }

    // A session on the air as the model publishes it: streaming, the
    // gateway's advice and guidance, and the receiver's failure.
    static void runSession(AppModel& model) {
        model.broadcasting = true;
        model.uplinkState = UplinkState{UplinkState::streaming{}};
        model.advice = "加注到 3BB（底池 60%），对手范围偏宽，翻牌后继续下注";
        model.adviceTransport = "ws";
        model.guidance = Guidance{"请让牌桌完整可见", "把牌桌移到屏幕中间，别让其他窗口挡住公共牌"};
        model.receiverError = "视频接收失败：连续 3 秒没有收到画面";
    }

    static void endSession(AppModel& model) {
        model.receiverError = "";
        model.guidance = std::nullopt;
        model.advice = "";
        model.adviceTransport = "";
        model.uplinkState = UplinkState{};
        model.broadcasting = false;
    }

    // Writes a description, sends it and checks the page with the result on it.
    // The upload is written while it runs, when the service answers late enough to see it.
    static void sendReport(const RunningApp& app, const QString& field, const QString& submit, const QString& screen) {
        const auto model = app.model();
        ASSERT_NO_FATAL_FAILURE(reveal(app, field));
        app.type(field, "no advice on the river, the window stayed grey for a minute");
        ASSERT_TRUE(waitFor([&] { return app.item(submit)->isEnabled(); })) << submit.toStdString();
        tap(app, submit);
        if (waitFor([&] { return *model->logReportBusy; }, 500ms))
            app.screenshot(QString("layout-%1-uploading.png").arg(screen));
        ASSERT_TRUE(waitFor([&] { return !*model->logReportBusy && !model->logReportMessage->empty(); }, 30s))
            << screen.toStdString();
        ASSERT_NO_FATAL_FAILURE(checkWidths(app, screen));
    }

    // The sign-in running out sends the user back to a page that says so;
    // then the service turns down the code typed for a long address.
    static void expireAndRefuse(const RunningApp& app, const QString& view, const QString& email, const QString& skin) {
        const auto model = app.model();
        model->requireLogin("登录已过期，请重新登录");
        ASSERT_TRUE(app.waitForItem(view));
        ASSERT_NO_FATAL_FAILURE(checkWidths(app, skin + "-login-expired"));
        app.type(email, QString::fromStdString(longerEmail));
        model->loginMessage = "验证码错误或已过期,请重新获取";
        ASSERT_NO_FATAL_FAILURE(checkWidths(app, skin + "-login-refused"));
    }

    static void expectNoWarnings(const RunningApp& app) {
        EXPECT_TRUE(app.qmlWarnings().isEmpty()) << app.qmlWarnings().join("\n").toStdString();
    }
};

// Open platforms of every game family, and tokens that run out within the
// ten minutes the expiry banner warns of.
const std::string accountScenario =
    R"({"open_platforms":["wpk","aa","hh","jj","majsoul"],"token_ttl_s":400)";
// A problem report the service takes a moment to answer.
const std::string lateFeedback = R"("/api/v1/user/feedback":[{"status":200,"delay_ms":1500,"body":{"code":0,"msg":"ok"}}])";
// Binding the device for the first broadcast fails.
const std::string refusedBinding =
    R"("/api/v1/user/bind_machine":[{"status":200,"delay_ms":1500,)"
    R"("body":{"code":502,"msg":"本账号绑定的设备已达上限，请先在其他设备上解绑后再试"}}])";

TEST_F(NarrowLayout, TheDefaultSkinsScreensStayWhole) {
    test::StandinProcess account{
        {"--service", "account", "--scenario-json", accountScenario + R"(,"replies":{)" + lateFeedback + "}}"}};
    ASSERT_NO_FATAL_FAILURE(useBuild("", account));
    RunningApp app;
    ASSERT_TRUE(app.isActive());
    ASSERT_TRUE(app.waitForItem("loginView"));
    ASSERT_NO_FATAL_FAILURE(checkWidths(app, "default-login"));
    ASSERT_NO_FATAL_FAILURE(test::requestCode(app, account, longEmail));
    ASSERT_TRUE(app.waitForItem("loginMessage"));
    ASSERT_NO_FATAL_FAILURE(checkWidths(app, "default-login-code-sent"));
    app.type("loginCode", QString::fromStdString(test::mailedCode(account, longEmail)));
    ASSERT_TRUE(waitFor([&] { return app.item("loginSubmit")->isEnabled(); }));
    app.click("loginSubmit");
    ASSERT_TRUE(app.waitForItem("contentView"));

    const auto model = app.model();
    ASSERT_TRUE(waitFor([&] { return model->openPlatforms->size() == 5 && *model->expiringSoon; }))
        << "open platforms " << model->openPlatforms->size() << ", expiring " << *model->expiringSoon;
    ASSERT_TRUE(app.waitForItem("homeExpiry"));
    ASSERT_NO_FATAL_FAILURE(checkWidths(app, "default-home"));
    if (app.item("logDayMenuLabel")) {
        ASSERT_NO_FATAL_FAILURE(checkSheet(app, "logDayMenuLabel", "logDayMenu", "default-home-day-menu"));
    }
    ASSERT_NO_FATAL_FAILURE(sendReport(app, "logDescription", "logSubmit", "default-home-report-sent"));

    for (const QString game : {"holdem", "pineapple", "ddz", "mahjong"}) {
        SCOPED_TRACE(game.toStdString());
        tap(app, "gameTile_" + game);
        ASSERT_TRUE(app.waitForItem("gamePageView"));
        if (game == "pineapple") {
            ASSERT_NO_FATAL_FAILURE(switchOn(app, "earlyActionSwitch"));
        }
        ASSERT_NO_FATAL_FAILURE(checkWidths(app, "default-game-" + game));
        if (game == "holdem") {
            ASSERT_NO_FATAL_FAILURE(checkSheet(app, "tableSetupExample", "tableExampleSheet", "default-example-sheet"));
            ASSERT_NO_FATAL_FAILURE(checkSheet(app, "squidRow", "squidChainSheet", "default-squid-chain-sheet"));
            tap(app, "platformRow_aa");
            ASSERT_TRUE(waitFor([&] { return *model->platform == "aa"; }));
            ASSERT_TRUE(app.waitForItem("squidTableText"));
            ASSERT_NO_FATAL_FAILURE(checkWidths(app, "default-game-holdem-aa"));
            ASSERT_NO_FATAL_FAILURE(checkSheet(app, "squidRow", "squidTableSheet", "default-squid-table-sheet"));
            runSession(*model);
            ASSERT_NO_FATAL_FAILURE(checkWidths(app, "default-game-running"));
            endSession(*model);
        }
        app.click("gameBack");
        ASSERT_TRUE(app.waitForItem("contentView"));
        ASSERT_TRUE(waitFor([&] { return app.item("gamePageView") == nullptr; }));
    }
    // Back from a game the home page has its resume card.
    ASSERT_TRUE(app.waitForItem("homeResumeCard"));
    ASSERT_NO_FATAL_FAILURE(checkWidths(app, "default-home-resume"));
    ASSERT_NO_FATAL_FAILURE(expireAndRefuse(app, "loginView", "loginEmail", "default"));
    expectNoWarnings(app);
}

TEST_F(NarrowLayout, AnUnreadyBuildsNoticeStaysWhole) {
    const struct {
        std::string brand;
        QString view, screen;
    } skins[] = {{"", "notConfiguredView", "default-not-configured"},
                 {"qv", "notConfiguredView", "qv-not-configured"},
                 {"zr", "zrUnavailableView", "zr-unavailable"}};
    for (const auto& skin : skins) {
        SCOPED_TRACE(skin.screen.toStdString());
        const auto shipped = test::readyBundle(0, {{"TabloomEnvironmentReady", "NO"}, {"TabloomBrand", skin.brand}});
        ASSERT_NE(shipped, nullptr);
        plat::Bundle::setMain(shipped);
        RunningApp app(nullptr, skin.brand);
        ASSERT_TRUE(app.waitForItem(skin.view));
        ASSERT_NO_FATAL_FAILURE(checkWidths(app, skin.screen));
        expectNoWarnings(app);
    }
}

TEST_F(NarrowLayout, TheQVSkinsScreensStayWhole) {
    test::StandinProcess account{{"--service", "account", "--scenario-json",
                                  accountScenario + R"(,"replies":{)" + lateFeedback + "," + refusedBinding + "}}"}};
    ASSERT_NO_FATAL_FAILURE(useBuild("qv", account));
    RunningApp app(nullptr, "qv");
    ASSERT_TRUE(app.isActive());
    ASSERT_TRUE(app.waitForItem("qvLoginView"));
    ASSERT_NO_FATAL_FAILURE(checkWidths(app, "qv-login"));
    ASSERT_NO_FATAL_FAILURE(signInWith(app, account, longerEmail, "qvLogin", "qvLoginSendCode", "qvLoginSubmit"));
    ASSERT_TRUE(app.waitForItem("qvHomeView"));
    ASSERT_TRUE(waitFor([&] { return app.model()->openPlatforms->size() == 5; }));
    ASSERT_NO_FATAL_FAILURE(checkWidths(app, "qv-home"));
    ASSERT_NO_FATAL_FAILURE(checkSheet(app, "qvNavigationTrailing", "qvAccountSheet", "qv-account-sheet"));
    ASSERT_NO_FATAL_FAILURE(checkSheet(app, "qvGuideButton", "qvGuideAlert", "qv-guide-alert"));
    tap(app, "qvHeroEnter");
    ASSERT_TRUE(app.waitForItem("qvSessionView"));
    ASSERT_NO_FATAL_FAILURE(checkWidths(app, "qv-session"));
    if (app.item("logDayMenuLabel")) {
        ASSERT_NO_FATAL_FAILURE(checkSheet(app, "logDayMenuLabel", "logDayMenu", "qv-session-day-menu"));
    }
    // A broadcast whose device binding the service refuses, with the gateway's advice and guidance.
    const auto model = app.model();
    model->handleBroadcastChange(true);
    ASSERT_TRUE(waitFor([&] { return !model->bindingError().empty(); }, 30s));
    runSession(*model);
    ASSERT_TRUE(app.waitForItem("qvGuidance"));
    ASSERT_NO_FATAL_FAILURE(checkWidths(app, "qv-session-running"));
    endSession(*model);
    model->handleBroadcastChange(false);
    ASSERT_NO_FATAL_FAILURE(sendReport(app, "qvReport", "qvSubmitReport", "qv-session-report-sent"));
    ASSERT_NO_FATAL_FAILURE(expireAndRefuse(app, "qvLoginView", "qvLoginEmail", "qv"));
    expectNoWarnings(app);
}

TEST_F(NarrowLayout, TheZRSkinsScreensStayWhole) {
    // Binding the device for the first broadcast fails.
    test::StandinProcess account{{"--service", "account", "--scenario-json",
                                  accountScenario + R"(,"replies":{)" + refusedBinding + "," + lateFeedback + "}}"}};
    ASSERT_NO_FATAL_FAILURE(useBuild("zr", account));
    RunningApp app(test::patternLauncher(home_.path() / "capture", test::appLoopbackPort()), "zr");
    ASSERT_TRUE(app.isActive());
    ASSERT_TRUE(app.waitForItem("zrLoginView"));
    ASSERT_NO_FATAL_FAILURE(checkWidths(app, "zr-login"));
    // An address longer than its field scrolls inside the field's outline.
    app.type("zrLoginEmail", QString::fromStdString(longerEmail));
    ASSERT_NO_FATAL_FAILURE(checkWidths(app, "zr-login-long-email"));
    ASSERT_NO_FATAL_FAILURE(signInWith(app, account, longerEmail, "zrLogin", "zrLoginSend", "zrLoginSubmit", true));
    ASSERT_TRUE(app.waitForItem("zrContentView"));
    const auto model = app.model();
    ASSERT_TRUE(waitFor([&] { return model->openPlatforms->size() == 5 && *model->expiringSoon; }));
    ASSERT_TRUE(app.waitForItem("zrFirstUseCard"));
    ASSERT_NO_FATAL_FAILURE(checkWidths(app, "zr-lobby"));

    tap(app, "zrAccountChip");
    ASSERT_TRUE(app.waitForItem("zrAccountView"));
    ASSERT_TRUE(app.waitForItem("zrExpiryBanner"));
    ASSERT_NO_FATAL_FAILURE(checkWidths(app, "zr-account"));
    app.click("zrNavigationBack");
    ASSERT_TRUE(app.waitForItem("zrReportRow"));
    tap(app, "zrReportRow");
    ASSERT_TRUE(app.waitForItem("zrFeedbackView"));
    ASSERT_NO_FATAL_FAILURE(checkWidths(app, "zr-report"));
    // The day menu, and the upload on its way (the service answers late).
    if (app.item("logDayMenuLabel")) {
        ASSERT_NO_FATAL_FAILURE(checkSheet(app, "logDayMenuLabel", "logDayMenu", "zr-report-day-menu"));
    }
    app.type("zrReportDescription", "no advice");
    tap(app, "zrReportSubmit");
    ASSERT_TRUE(app.waitForItem("zrReportProgress"));
    EXPECT_GE(accentPixels(app, "zrReportSpinner"), 10);
    app.screenshot("layout-zr-report-uploading.png");
    EXPECT_TRUE(test::layoutFaults(app.window()).isEmpty()) << test::layoutFaults(app.window()).join("\n").toStdString();
    ASSERT_TRUE(app.waitForItem("zrReportResult"));
    ASSERT_NO_FATAL_FAILURE(checkWidths(app, "zr-report-sent"));
    app.click("zrNavigationBack");

    for (const QString game : {"holdem", "pineapple", "ddz", "mahjong"}) {
        SCOPED_TRACE(game.toStdString());
        ASSERT_TRUE(app.waitForItem("zrGame_" + game));
        tap(app, "zrGame_" + game);
        ASSERT_TRUE(app.waitForItem("zrGamePageView"));
        if (game == "pineapple") {
            ASSERT_NO_FATAL_FAILURE(switchOn(app, "zrEarlyActionSwitch"));
        }
        ASSERT_NO_FATAL_FAILURE(checkWidths(app, "zr-game-" + game));
        if (game == "holdem") {
            tap(app, "zrShowExample");
            ASSERT_TRUE(app.waitForItem("zrDisplayProfileExampleSheet"));
            // A modal sheet from the bottom: the game page's bar and back control lie dimmed under it.
            const QQuickItem* sheet = app.item("zrDisplayProfileExampleSheet");
            const QRectF drawn = sheet->mapRectToScene(QRectF(0, 0, sheet->width(), sheet->height()));
            EXPECT_NEAR(drawn.bottom(), app.window()->height(), 1);
            EXPECT_TRUE(popup(app, "zrExampleSheet")->property("modal").toBool());
            ASSERT_NO_FATAL_FAILURE(checkWidths(app, "zr-example-sheet"));
            app.click("zrExampleSheetDone");
            ASSERT_TRUE(waitFor([&] { return app.item("zrDisplayProfileExampleSheet") == nullptr; }));
            ASSERT_NO_FATAL_FAILURE(checkSheet(app, "zrSquidRow", "zrSquidMultiplierPopup", "zr-squid-chain-sheet"));
            tap(app, "zrPlatformRow_aa");
            ASSERT_TRUE(waitFor([&] { return *model->platform == "aa"; }));
            ASSERT_NO_FATAL_FAILURE(checkSheet(app, "zrSquidRow", "zrAaTablePopup", "zr-squid-table-sheet"));
            // A broadcast asks to bind the device, which the service refuses.
            tap(app, "zrStartRecording");
            ASSERT_TRUE(waitFor([&] { return model->bindingPlatform().has_value(); }, 30s))
                << "broadcasting " << *model->broadcasting;
            EXPECT_GE(accentPixels(app, "zrBindingProgress"), 10);
            app.screenshot("layout-zr-game-binding.png");
            ASSERT_TRUE(waitFor([&] { return !model->bindingError().empty(); }, 30s))
                << "broadcasting " << *model->broadcasting;
            ASSERT_NO_FATAL_FAILURE(checkWidths(app, "zr-game-binding-failed"));
            // The gateway's guidance and the receiver's failure on top.
            model->guidance = Guidance{"请让牌桌完整可见", "把牌桌移到屏幕中间，别让其他窗口挡住公共牌"};
            model->receiverError = "视频接收失败：连续 3 秒没有收到画面";
            ASSERT_NO_FATAL_FAILURE(checkWidths(app, "zr-game-recording-warnings"));
            model->guidance = std::nullopt;
            model->receiverError = "";
            // The lobby while recording: the other games locked, the stop button.
            app.click("zrNavigationBack");
            ASSERT_TRUE(app.waitForItem("zrStopRecordButton"));
            ASSERT_NO_FATAL_FAILURE(checkWidths(app, "zr-lobby-recording"));
            tap(app, "zrGame_holdem");
            ASSERT_TRUE(app.waitForItem("zrGamePageView"));
            tap(app, "zrStopRecording");
            ASSERT_TRUE(waitFor([&] { return !*model->broadcasting; }, 30s));
        }
        app.click("zrNavigationBack");
        ASSERT_TRUE(waitFor([&] { return app.item("zrGamePageView") == nullptr; }));
    }
    ASSERT_TRUE(app.waitForItem("zrResumeCard"));
    ASSERT_NO_FATAL_FAILURE(checkWidths(app, "zr-lobby-resume"));
    ASSERT_NO_FATAL_FAILURE(expireAndRefuse(app, "zrLoginView", "zrLoginEmail", "zr"));
    expectNoWarnings(app);
}

}  // namespace
}  // namespace tabloom
