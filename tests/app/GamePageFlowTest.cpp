// The default game page in the real window against the stand-in services:
// a game entered from the home's games card, a broadcast started from the
// control card and reaching the gateway, the floating window opened and
// closed from the same card, and each game family's page written as a PNG
// under build/<preset>/ui-screenshots.
#include <gtest/gtest.h>

#include <QImage>
#include <QSet>

#include "app/RunningApp.h"
#include "overlay/RemoteHUD.h"
#include "platform/BroadcastLauncher.h"
#include "platform/Bundle.h"
#include "session/AppModel.h"
#include "shell/FloatingWindow.h"
#include "shell/QtPipPlatform.h"
#include "support/FreePort.h"
#include "support/StandinProcess.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using test::application;
using test::RunningApp;
using test::waitFor;

const std::string rawAdvice = "加注 3BB";

// Enough colours that the page is drawn, not one flat fill.
bool looksDrawn(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    return colours.size() > 16;
}

class GamePageFlow : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home_.path() / "data").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home_.path() / "config").string()));
    }
    void TearDown() override { plat::Bundle::setMain(nullptr); }

    // The build's settings with the recognition servers at `serverPort`,
    // where the open platforms are fetched from too.
    void serveAt(std::uint16_t serverPort) const {
        const std::string serverURL = "ws://127.0.0.1:" + std::to_string(serverPort);
        const auto bundle = test::readyBundle(account_.port, {{"TabloomDefaultServerURL", serverURL},
                                                              {"TabloomPineappleServerURL", serverURL},
                                                              {"TabloomLoopbackPort", std::to_string(loopbackPort_)}});
        ASSERT_NE(bundle, nullptr) << "no Info.plist in " << TABLOOM_APP_DIR;
        plat::Bundle::setMain(bundle);
    }

    // The capture program on its test pattern, sending to the test's port.
    std::shared_ptr<plat::BroadcastLauncher> patternLauncher() const {
        return test::patternLauncher(home_.path() / "capture", loopbackPort_);
    }

    // From the home page into the game `gameID`, whose title the page shows.
    static void enterGame(const RunningApp& app, const QString& gameID, const QString& title) {
        const QString tile = "gameTile_" + gameID;
        ASSERT_TRUE(app.waitForItem(tile)) << "no tile for " << gameID.toStdString();
        app.click(tile);
        ASSERT_TRUE(app.waitForItem("gamePageView")) << gameID.toStdString();
        ASSERT_TRUE(waitFor([&] { return app.text("gameTitle") == title; })) << app.text("gameTitle").toStdString();
    }

    bool windowShown(const RunningApp& app) const {
        const FloatingWindow* window = app.pip().window();
        return window && window->isVisible();
    }

    test::TempDir home_;
    const std::uint16_t loopbackPort_ = test::freeLoopbackPort();
    test::StandinProcess gateway_{{"--service", "gateway", "--scenario-json",
                                   R"({"steps":[{"after_ms":200,"send":{"type":"advice","text":")" + rawAdvice +
                                       R"(","transport":"demo"}}]})"}};
    test::StandinProcess account_{
        {"--service", "account", "--scenario-json", R"({"open_platforms":["wpk","hh","jj","majsoul"]})"}};
};

TEST_F(GamePageFlow, RecordsFromTheControlCardAndTogglesTheFloatingWindow) {
    ASSERT_NO_FATAL_FAILURE(serveAt(gateway_.port));
    RunningApp app(patternLauncher());
    ASSERT_TRUE(app.isActive());
    ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, "player@example.com"));
    ASSERT_NO_FATAL_FAILURE(enterGame(app, "holdem", "德州扑克"));
    const auto model = app.model();
    EXPECT_EQ(*model->platform, "wpk");

    // Record: the capture program starts and the session reaches the gateway.
    ASSERT_TRUE(app.waitForItem("gameControlCard"));
    EXPECT_EQ(app.text("gameRecord"), "开始");
    app.click("gameRecord");
    ASSERT_TRUE(waitFor([&] { return *model->broadcasting && model->sessionID->has_value(); }, 30s))
        << "receiver " << *model->receiverError << ", uplink " << model->uplinkState->label();
    EXPECT_TRUE(waitFor([&] { return app.text("gameRecord") == "停止"; })) << app.text("gameRecord").toStdString();
    // The gateway's advice reaches the page as its raw text.
    ASSERT_TRUE(app.waitForItem("rawAdviceText"));
    EXPECT_TRUE(waitFor([&] { return app.text("rawAdviceText") == QString::fromStdString(rawAdvice); }))
        << app.text("rawAdviceText").toStdString();
    app.screenshot("game-holdem-broadcasting.png");

    // Signed in, the program has opened the floating window already; the
    // toggle closes it and opens it again, the card and its label following.
    ASSERT_TRUE(waitFor([&] { return app.hud()->isActive() && *model->pipActive; }));
    EXPECT_TRUE(windowShown(app));
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "opening" : "closing");
        app.click("gameOverlayToggle");
        ASSERT_TRUE(waitFor([&] { return app.hud()->isActive() == open && *model->pipActive == open; }));
        EXPECT_EQ(windowShown(app), open);
        EXPECT_TRUE(waitFor([&] { return app.text("gameOverlayToggle") == (open ? "关闭" : "开启"); }))
            << app.text("gameOverlayToggle").toStdString();
        EXPECT_TRUE(waitFor([&] { return (app.item("firstUseGuideCard") != nullptr) == open; }))
            << "the window's first-use guide shows while the window does";
        app.screenshot(open ? "game-holdem-overlay-open.png" : "game-holdem-overlay-closed.png");
    }

    // The record step stops what it started.
    app.click("gameRecord");
    EXPECT_TRUE(waitFor([&] { return !*model->broadcasting && !model->sessionID->has_value(); }, 30s));
    EXPECT_TRUE(waitFor([&] { return app.text("gameRecord") == "开始"; }));
}

struct FamilyPage {
    QString gameID;
    QString title;
    std::string platform;
    QStringList shown;
    QStringList absent;
};

TEST_F(GamePageFlow, EachFamilysPageShowsItsOwnCards) {
    const std::vector<FamilyPage> pages{
        {"holdem", "德州扑克", "wpk",
         {"platformCard", "tableSetupCard", "gameControlCard", "adviceModelCard", "squidSettingsCard", "logReportCard"},
         {"pineappleSettingsCard", "majsoulStatus"}},
        {"pineapple", "大菠萝", "hh",
         {"platformCard", "gameControlCard", "pineappleSettingsCard", "logReportCard"},
         {"tableSetupCard", "adviceModelCard", "squidSettingsCard", "majsoulStatus"}},
        {"ddz", "斗地主", "jj",
         {"platformCard", "gameControlCard", "logReportCard"},
         {"tableSetupCard", "adviceModelCard", "pineappleSettingsCard", "squidSettingsCard", "majsoulStatus"}},
        {"mahjong", "麻将", "majsoul",
         {"platformCard", "gameControlCard", "majsoulStatus", "logReportCard"},
         {"tableSetupCard", "adviceModelCard", "pineappleSettingsCard", "squidSettingsCard"}},
    };
    // The account service's configuration opens one platform of each game.
    ASSERT_NO_FATAL_FAILURE(serveAt(account_.port));
    RunningApp app;
    ASSERT_TRUE(app.isActive());
    ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, "player@example.com"));
    const PlatformSet configured{"wpk", "hh", "jj", "majsoul"};
    ASSERT_TRUE(waitFor([&] { return *app.model()->openPlatforms == configured; }))
        << "the open platforms were not fetched";
    for (const FamilyPage& page : pages) {
        SCOPED_TRACE(page.gameID.toStdString());
        ASSERT_NO_FATAL_FAILURE(enterGame(app, page.gameID, page.title));
        EXPECT_EQ(*app.model()->platform, page.platform);
        for (const QString& name : page.shown) EXPECT_TRUE(app.waitForItem(name)) << name.toStdString();
        for (const QString& name : page.absent) EXPECT_EQ(app.item(name), nullptr) << name.toStdString();

        const QString file = "game-" + page.gameID + ".png";
        app.screenshot(file);
        const QImage written(test::screenshotFolder() + "/" + file);
        ASSERT_FALSE(written.isNull()) << file.toStdString();
        EXPECT_TRUE(looksDrawn(written)) << file.toStdString();

        app.click("gameBack");
        ASSERT_TRUE(waitFor([&] { return app.item("gamePageView") == nullptr; }));
    }
}

}  // namespace
}  // namespace tabloom
