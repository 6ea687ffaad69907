// The default game page in the real window against the stand-in services:
// a game entered from the home's games card, a broadcast started from the
// control card and reaching the gateway, the floating window opened and
// closed from the same card, each game family's page written as a PNG
// under build/<preset>/ui-screenshots, and a hostile gateway's texts.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QSet>
#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/FreshHomeTest.h"
#include "app/RunningApp.h"
#include "core/DiagFile.h"
#include "core/PeerLineLimit.h"
#include "overlay/RemoteHUD.h"
#include "platform/files/Bundle.h"
#include "platform/files/Files.h"
#include "platform/process/BroadcastLauncher.h"
#include "session/AppModel.h"
#include "shell/FloatingWindow.h"
#include "shell/QtPipPlatform.h"
#include "support/LoopbackListener.h"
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

class GamePageFlow : public test::FreshHomeTest {
protected:

    // The build's settings with the recognition servers at `serverPort`,
    // where the open platforms are fetched from too.
    void serveAt(std::uint16_t serverPort) const {
        const std::string serverURL = "ws://127.0.0.1:" + std::to_string(serverPort);
        const auto bundle = test::readyBundle(account_.port, {{"TabloomDefaultServerURL", serverURL},
                                                              {"TabloomPineappleServerURL", serverURL}});
        ASSERT_NE(bundle, nullptr) << "no Info.plist in " << TABLOOM_APP_DIR;
        plat::Bundle::setMain(bundle);
    }

    // The capture program on its test pattern, sending to the test's port.
    std::shared_ptr<plat::BroadcastLauncher> patternLauncher() const {
        return test::patternLauncher(home_.path() / "capture", test::appLoopbackPort());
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

// Another program holds the loopback port, so the program's listener fails.
// A capture started now would stream to that program: the record button
// starts none, and the control card says why.
TEST_F(GamePageFlow, RecordStartsNoCaptureWhileTheLoopbackListenerHasFailed) {
    // An app that ended just before may still be letting the port go.
    test::LoopbackListener taken;
    ASSERT_TRUE(waitFor([&] { return (taken = test::listenOnLoopback(test::appLoopbackPort())).fd >= 0; }));
    const std::string serverURL = "ws://127.0.0.1:" + std::to_string(gateway_.port);
    plat::Bundle::setMain(test::readyBundle(account_.port, {{"TabloomDefaultServerURL", serverURL}}));
    const auto launcher = test::patternLauncher(home_.path() / "capture", taken.port);
    RunningApp app(launcher);
    ASSERT_TRUE(app.isActive());
    const auto model = app.model();
    ASSERT_TRUE(model->receiverError->starts_with("回环监听启动失败:")) << *model->receiverError;
    ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, "player@example.com"));
    ASSERT_NO_FATAL_FAILURE(enterGame(app, "holdem", "德州扑克"));

    ASSERT_TRUE(app.waitForItem("gameRecord"));
    app.click("gameRecord");
    ASSERT_TRUE(app.waitForItem("broadcastManualInstruction"));
    EXPECT_TRUE(waitFor([&] {
        return app.text("broadcastManualInstruction") == QString::fromStdString(*model->receiverError);
    })) << app.text("broadcastManualInstruction").toStdString();
    for (const int width : {320, 900}) {
        app.resizeTo(width);
        app.scrollTo("broadcastManualInstruction");
        app.screenshot(QString("game-holdem-listener-failed-%1.png").arg(width));
    }
    EXPECT_FALSE(launcher->runningPid());
    // Nothing reached the port's holder.
    pollfd waiting{taken.fd, POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 0), 0);
    EXPECT_FALSE(*model->broadcasting);
    ::close(taken.fd);
}

// Pumps the UI thread until `done`, noting the longest stretch it was held
// by one batch of events: the time a user waits for an answer.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit, qint64& longestBlockMs) {
    QElapsedTimer total;
    total.start();
    while (!done()) {
        if (total.elapsed() > limit.count()) return false;
        QElapsedTimer batch;
        batch.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        longestBlockMs = std::max(longestBlockMs, batch.elapsed());
    }
    return true;
}

// What the day log shows of one kind of peer line: each stretch between
// the counts of the lines left out (the last stretch open), with the lines
// written in it (a line and its counted repeats) and the file lines holding
// it (repeats folded), and the lines left out in all.
struct PeerKindInLog {
    struct Stretch {
        std::size_t written = 0;
        std::size_t fileLines = 0;
    };
    std::vector<Stretch> stretches{1};
    std::size_t leftOut = 0;
};

PeerKindInLog peerKindInLog(const std::string& log, const std::string& kind) {
    const std::string line = kind + " ", leftOut = kind + " …省略 ", head = "──── 上一行", repeated = "重复 ";
    PeerKindInLog seen;
    bool counting = false;
    std::istringstream lines(log);
    for (std::string text; std::getline(lines, text);) {
        if (const auto at = text.find(leftOut); at != std::string::npos) {
            seen.leftOut += std::stoul(text.substr(at + leftOut.size()));
            seen.stretches.emplace_back();
            counting = false;
        } else if (text.find(head) != std::string::npos) {
            if (!counting) continue;
            const auto number = text.find(repeated) + repeated.size();
            seen.stretches.back().written += std::stoul(text.substr(number, text.find(' ', number) - number));
        } else {
            counting = text.find(line) != std::string::npos;
            if (!counting) continue;
            ++seen.stretches.back().written;
            ++seen.stretches.back().fileLines;
        }
    }
    return seen;
}

// A gateway that sends a HUD of one 100,000-character word, a guidance of a
// 1,000,000-character title, an advice as long, then 100 messages of an
// unknown type of 4 MB each, then a last HUD. Before texts were cut, the
// first HUD held the UI for two minutes and the unknown types replaced the
// day log. Bounds: the UI never held more than 5 s at a time (1.4 s seen on
// a machine loaded five times over, the window's opening included), every
// text as long as a screen shows and drawn with "…" where it was cut (the
// page written at 320 and 900 px wide), the day log under 256 KiB with its
// start-up line, and of the unknown types in each window of the line limit
// the first few written (one line and its repeats) and the rest counted,
// however many windows the flood spans on a busy machine.
TEST_F(GamePageFlow, HostileGatewayTextsAreCutAndLeaveTheDayLogWhole) {
    using nlohmann::json;
    const std::string word(100000, 'x');
    const std::string title(1000000, 'T');
    const std::string unknownType(4000000, 'u');
    constexpr std::size_t floodSize = 100;
    const json scenario = {
        {"steps",
         {{{"after_ms", 300}, {"send", {{"type", "hud"}, {"gen", 1}, {"state", "thinking"}, {"text", word}}}},
          {{"after_ms", 400}, {"send", {{"type", "guidance"}, {"title", title}, {"detail", title}}}},
          {{"after_ms", 500}, {"send", {{"type", "advice"}, {"text", title}, {"transport", "demo"}}}},
          {{"after_ms", 600}, {"send", {{"type", unknownType}}}, {"times", floodSize}},
          {{"after_ms", 700}, {"send", {{"type", "hud"}, {"gen", 2}, {"state", "thinking"}, {"text", "完"}}}}}}};
    const auto scenarioFile = home_.path() / "hostile.json";
    std::ofstream(scenarioFile) << scenario.dump();
    test::StandinProcess hostile({"--service", "gateway", "--scenario", scenarioFile.string()});

    ASSERT_NO_FATAL_FAILURE(serveAt(hostile.port));
    RunningApp app(patternLauncher());
    ASSERT_TRUE(app.isActive());
    ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, "player@example.com"));
    ASSERT_NO_FATAL_FAILURE(enterGame(app, "holdem", "德州扑克"));
    const auto model = app.model();
    const auto recordedAt = std::chrono::steady_clock::now();
    app.click("gameRecord");
    ASSERT_TRUE(waitFor([&] { return *model->broadcasting && model->sessionID->has_value(); }, 30s))
        << "receiver " << *model->receiverError << ", uplink " << model->uplinkState->label();

    qint64 longestBlockMs = 0;
    const std::string cutWord = std::string(255, 'x') + "…";
    ASSERT_TRUE(pumpUntil([&] { return app.hud()->content().mainText == cutWord; }, 60s, longestBlockMs))
        << app.hud()->content().mainText.substr(0, 40);
    ASSERT_TRUE(pumpUntil([&] { return model->guidance->has_value() && !model->advice->empty(); }, 60s, longestBlockMs));
    EXPECT_EQ((*model->guidance)->title, std::string(255, 'T') + "…");
    EXPECT_EQ((*model->guidance)->detail, std::string(511, 'T') + "…");
    EXPECT_EQ(*model->advice, std::string(511, 'T') + "…");
    EXPECT_TRUE(pumpUntil([&] { return app.text("rawAdviceText").size() == 512; }, 20s, longestBlockMs))
        << app.text("rawAdviceText").size();
    EXPECT_TRUE(app.text("rawAdviceText").endsWith(QString::fromUtf8("…")));
    EXPECT_EQ(app.text("bannerTitle"), QString(255, 'T') + QString::fromUtf8("…"));
    ASSERT_TRUE(pumpUntil([&] { return app.hud()->content().mainText == "完"; }, 120s, longestBlockMs))
        << "the HUD after the unknown messages";
    // The flood came within this; on a busy machine it may span several of the line limit's windows.
    const double floodSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - recordedAt).count();
    const auto floodWindows = 1 + static_cast<std::size_t>(floodSeconds / PeerLineLimit::windowSeconds);
    EXPECT_LT(longestBlockMs, 5000);
    for (const int width : {320, 900}) {
        app.resizeTo(width);
        app.scrollTo("rawAdviceText");
        app.screenshot(QString("game-holdem-hostile-gateway-%1.png").arg(width));
    }
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << app.qmlWarnings().join("\n").toStdString();

    // The session's end writes the count of the lines its last window left out.
    ASSERT_TRUE(model->sessionID->has_value());
    const std::string ended = "会话结束 session=" + **model->sessionID;
    app.click("gameRecord");
    ASSERT_TRUE(waitFor([&] { return !*model->broadcasting && !model->sessionID->has_value(); }, 30s));
    const auto log = DiagFile::shared().url();
    std::string lines;
    ASSERT_TRUE(pumpUntil(
        [&] {
            lines = plat::readFile(log).value_or("");
            return lines.find(ended) != std::string::npos;
        },
        30s, longestBlockMs))
        << ended;
    // In each window the first few reach the log, folded into one line and its repeats; the rest are
    // counted. Every message is one or the other.
    const auto unknown = peerKindInLog(lines, "忽略未知下行");
    std::size_t written = 0;
    for (std::size_t at = 0; at < unknown.stretches.size(); ++at) {
        SCOPED_TRACE("stretch " + std::to_string(at) + " of " + std::to_string(unknown.stretches.size()));
        const auto& stretch = unknown.stretches[at];
        written += stretch.written;
        EXPECT_EQ(stretch.fileLines, stretch.written > 0 ? 1u : 0u);
        if (at + 1 < unknown.stretches.size()) {
            EXPECT_GE(stretch.written, std::size_t(PeerLineLimit::linesPerWindow)) << "left out before its budget";
        }
    }
    EXPECT_EQ(written + unknown.leftOut, floodSize) << written << " written, " << unknown.leftOut << " left out";
    EXPECT_LE(written, std::size_t(PeerLineLimit::linesPerWindow) * floodWindows) << "in " << floodWindows << " windows";
    EXPECT_LT(lines.size(), 256u * 1024);
    RecordProperty("longest_ui_block_ms", static_cast<int>(longestBlockMs));
    RecordProperty("day_log_bytes", static_cast<int>(lines.size()));
    EXPECT_NE(lines.find("启动 v"), std::string::npos) << "the day's start-up line is kept";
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

// The user's drag of the floating window's corner by `by`.
void dragCorner(FloatingWindow& window, QPoint by) {
    const QPoint origin = window.position();
    const QPoint from(window.width() - 4, window.height() - 4);
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(local), QPointF(origin + local), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, from + by, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + by, Qt::NoButton);
}

bool diagLogHas(const std::string& part) {
    return waitFor([&] {
        std::ifstream file(DiagFile::shared().url());
        for (std::string line; std::getline(file, line);)
            if (line.find(part) != std::string::npos) return true;
        return false;
    });
}

TEST_F(GamePageFlow, PinchingTheFloatingWindowToItsSmallestTicksTheGuideStep) {
    ASSERT_NO_FATAL_FAILURE(serveAt(account_.port));
    RunningApp app;
    ASSERT_TRUE(app.isActive());
    ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, "player@example.com"));
    ASSERT_NO_FATAL_FAILURE(enterGame(app, "holdem", "德州扑克"));
    ASSERT_TRUE(waitFor([&] { return app.hud()->isActive() && windowShown(app); }));
    ASSERT_TRUE(app.waitForItem("firstUseGuideCard"));
    EXPECT_EQ(app.text("guidePinchChip"), "待完成");
    EXPECT_FALSE(*app.model()->pipMinimized);

    FloatingWindow& window = *app.pip().window();
    dragCorner(window, {-2000, -2000});
    ASSERT_TRUE(waitFor([&] { return window.width() < 170 && window.height() >= 20; })) << window.width();
    EXPECT_TRUE(waitFor([&] { return *app.model()->pipMinimized; }));
    EXPECT_TRUE(waitFor([&] { return app.text("guidePinchChip") == "✓ 已完成"; }))
        << app.text("guidePinchChip").toStdString();
    EXPECT_TRUE(diagLogHas("(最小档)"));
    EXPECT_FALSE(app.hud()->content().hintShown) << "the window shows the frame, not its guide";
    app.screenshot("game-holdem-window-minimised.png");

    // Widened again, the step waits once more.
    dragCorner(window, {200, 0});
    EXPECT_TRUE(waitFor([&] { return app.text("guidePinchChip") == "待完成"; }));
}

}  // namespace
}  // namespace tabloom
