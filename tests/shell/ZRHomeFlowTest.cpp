// A signed-in ZR user on the real program under Xvfb, against the account
// stand-in, driven with real pointer and key events: the lobby, the pages
// pushed over it and a problem report. Each step's window is written under
// build/<preset>/ui-screenshots/zr-home-flow.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/ProgramPaths.h"
#include "shell/WindowProbe.h"
#include "support/AppBundle.h"
#include "support/BusyCores.h"
#include "support/Processes.h"
#include "support/Slurp.h"
#include "support/SpawnedProgram.h"
#include "support/StandinSignIn.h"
#include "support/StandinProcess.h"
#include "support/TempDir.h"
#include "support/XWindows.h"
#include "support/XvfbServer.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

using test::program;
using test::screenshots;

using test::click;
using test::Item;
using test::Probe;
using test::slurp;
using test::takeSettled;
using test::takeWhen;
using test::xdotool;

// Whether the gateway got the program's goodbye; its lines reach the test a
// little after the program has gone.
bool saidGoodbye(const test::StandinProcess& gateway) {
    const auto said = [&] {
        for (const auto& line : gateway.lines())
            if (line.find(R"("type":"bye")") != std::string::npos) return true;
        return false;
    };
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!said() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    return said();
}

// A ZR build signed in at the account stand-in, under its own X server.
class ZRHomeFlow : public ::testing::Test {
protected:
    void start(const std::string& scenario, const std::string& shots, const std::string& openPlatforms,
               const std::vector<std::string>& arguments = {}) {
        server_ = std::make_unique<test::XvfbServer>("800x900x24");
        if (server_->display().empty()) GTEST_SKIP() << "no Xvfb";
        ::setenv("DISPLAY", server_->display().c_str(), 1);
        if (xdotool("version >/dev/null") != 0) GTEST_SKIP() << "no xdotool";

        account_ = std::make_unique<test::StandinProcess>(
            std::vector<std::string>{"--service", "account", "--port", "0", "--scenario-json", scenario});
        const std::string port = std::to_string(account_->port);
        ASSERT_TRUE(test::signInAtStandin("http://127.0.0.1:" + port, home_.path() / "data"));
        test::writeAppBundle(home_.path() / "bundle", {{"TabloomEnvironmentReady", "YES"},
                                              {"TabloomBrand", "zr"},
                                              {"TabloomX9Endpoint", "ws://127.0.0.1:" + port + "/ws"},
                                              // Where the open platforms are read; no session starts here.
                                              {"TabloomDefaultServerURL", "ws://127.0.0.1:" + port},
                                              {"TabloomOpenPlatforms", openPlatforms}});
        shots_ = screenshots / shots;
        std::filesystem::remove_all(shots_);
        std::filesystem::create_directories(shots_);
        std::filesystem::create_directories(home_.path() / "run");
        std::filesystem::permissions(home_.path() / "run", std::filesystem::perms::owner_all);
        std::vector<std::string> all{"--probe", shots_.string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        app_ = std::make_unique<test::SpawnedProgram>(
            program, all,
            test::ownHomeEnvironment(home_.path(), server_->display()),
            home_.path());
        probe_ = std::make_unique<Probe>(*app_, shots_);
        ASSERT_TRUE(probe_->ready()) << app_->errors();
    }

    // Returns once the window has laid its content out at the new width, however long that takes.
    void resize(int width) {
        const std::uint32_t window = test::waitForWindowOf(server_->display(), app_->pid());
        ASSERT_NE(window, 0u) << "no window shown";
        ASSERT_EQ(xdotool("windowsize " + std::to_string(window) + " " + std::to_string(width) + " 860"), 0);
        const std::string step = "resized-" + std::to_string(width);
        int centre = 0;
        for (int attempt = 0; attempt < 40 && centre != width / 2; ++attempt) {
            const auto items = probe_->take(step);
            const auto view = items.find("zrContentView");
            centre = view == items.end() ? 0 : view->second.x;
            if (centre != width / 2) std::this_thread::sleep_for(250ms);
        }
        ASSERT_EQ(centre, width / 2) << "the content not laid out at " << width << " px";
    }

    // Signed in with the gateway as the program's server: opens the hold'em
    // page and presses record until the capture process streams (the program
    // then opens a session at the gateway). Gives the pressed button and the capture.
    void startRecording(test::StandinProcess& gateway, const std::string& shots, Item& button, pid_t& capture) {
        ASSERT_NE(gateway.port, 0);
        start(R"({"verify_code":"246810"})", shots, "wpk,aa,ypk,hh,jj,majsoul",
              {"--server-url", "ws://127.0.0.1:" + std::to_string(gateway.port)});
        if (IsSkipped() || HasFatalFailure()) return;
        auto items = takeSettled(*probe_, "1-lobby", "zrGame_holdem");
        ASSERT_TRUE(items.count("zrGame_holdem")) << app_->errors();
        click(items.at("zrGame_holdem"));
        items = takeSettled(*probe_, "2-game", "zrStartRecording");
        ASSERT_TRUE(items.count("zrStartRecording")) << app_->errors();
        button = items.at("zrStartRecording");
        click(button);
        ASSERT_TRUE(gateway.sawLine("open ", 60s)) << app_->errors();
        const auto captures = test::runningChildren(app_->pid(), TABLOOM_BROADCAST_PATH);
        ASSERT_EQ(captures.size(), 1u);
        capture = *captures.begin();
    }

    // Ends the program; no ZR view may have warned.
    void stop() {
        app_->signal(SIGTERM);
        EXPECT_TRUE(app_->wait(20s).has_value());
        EXPECT_EQ(app_->errors().find("qrc:/qt/qml/Tabloom/ZR"), std::string::npos) << "QML warnings:\n" << app_->errors();
    }

    // Where an end sat: the day log's last lines.
    std::string dayLogEnd() const {
        const std::string dayLog = slurp((home_.path() / "data" / "tabloom" / "Documents" / "diag.log").string());
        return dayLog.substr(dayLog.size() - std::min<std::size_t>(dayLog.size(), 3000));
    }

    test::TempDir home_;
    std::unique_ptr<test::XvfbServer> server_;
    std::unique_ptr<test::StandinProcess> account_;
    std::filesystem::path shots_;
    std::unique_ptr<test::SpawnedProgram> app_;
    std::unique_ptr<Probe> probe_;
};

TEST_F(ZRHomeFlow, ASignedInUserReachesThePagesAndSendsAReport) {
    start(R"({"verify_code":"246810","gas":1000})", "zr-home-flow", "wpk,aa,ypk,hh,jj,majsoul");
    if (IsSkipped() || HasFatalFailure()) return;
    Probe& probe = *probe_;

    // Once the balance came: the chip grows to the left with it, and a click
    // on its place before may land beside it.
    auto items = takeSettled(probe, "1-lobby", "zrAccountChipText", "算力 1,000");
    ASSERT_EQ(items["zrAccountChipText"].text, "算力 1,000") << app_->errors();
    ASSERT_TRUE(items.count("zrContentView")) << app_->errors();
    EXPECT_TRUE(items.count("zrGamesSection"));
    EXPECT_TRUE(items.count("zrMoreSection"));
    EXPECT_EQ(items.count("placeholderView"), 0u);

    click(items.at("zrAccountChip"));
    // The page's own view once the module holds it, else the placeholder naming it.
    items = takeWhen(probe, "2-account", "zrPushedContent");
    if (items.count("placeholderScreen")) {
        EXPECT_EQ(items["placeholderScreen"].text, "ZRAccountView");
    } else {
        EXPECT_TRUE(items.count("zrAccountView"));
        EXPECT_EQ(items["zrNavigationTitle"].text, "账号");
    }
    EXPECT_TRUE(items.count("zrNavigationBack"));
    ASSERT_EQ(xdotool("key Escape"), 0);
    items = takeSettled(probe, "3-lobby-again", "zrReportRow");

    ASSERT_TRUE(items.count("zrReportRow"));
    click(items.at("zrReportRow"));
    items = takeSettled(probe, "4-report", "zrReportDescription");
    ASSERT_TRUE(items.count("zrFeedbackView")) << app_->errors();
    EXPECT_TRUE(items.count("zrReportPlaceholder"));
    EXPECT_EQ(items["zrNavigationTitle"].text, "日志上报");

    click(items.at("zrReportDescription"));
    ASSERT_EQ(xdotool("type --delay 30 '  no advice at the table '"), 0);
    items = takeSettled(probe, "5-report-typed", "zrReportDescription", "  no advice at the table ");
    EXPECT_EQ(items["zrReportDescription"].text, "  no advice at the table ");
    EXPECT_EQ(items.count("zrReportPlaceholder"), 0u);

    click(items.at("zrReportSubmit"));
    items = takeSettled(probe, "6-report-sent", "zrReportResult");
    ASSERT_TRUE(items.count("zrReportResult")) << app_->errors();
    EXPECT_EQ(items["zrReportResult"].text, "已上报,感谢反馈");
    EXPECT_EQ(items["zrReportDescription"].text, "") << "a sent report empties the draft";

    click(items.at("zrNavigationBack"));
    items = takeSettled(probe, "7-back-to-lobby", "zrMoreSection");
    ASSERT_TRUE(items.count("zrGame_holdem"));

    click(items.at("zrGame_holdem"));
    items = takeSettled(probe, "8-game", "zrPushedContent");
    if (items.count("placeholderScreen")) {
        EXPECT_EQ(items["placeholderScreen"].text, "ZRGamePageView");
    } else {
        ASSERT_TRUE(items.count("zrGamePageView"));
        EXPECT_NE(items["zrNavigationTitle"].text, "");
        // The game page's report entry lies further down: scroll to it. A
        // wheel turn moves the page on for a while after it.
        for (int turn = 0; turn < 20 && items.count("zrFeedbackEntry") && items["zrFeedbackEntry"].y > 780; ++turn) {
            ASSERT_EQ(xdotool("mousemove --sync 215 400 click --repeat 5 5"), 0);
            items = takeSettled(probe, "8-game-scrolled", "zrFeedbackEntry");
        }
        ASSERT_TRUE(items.count("zrFeedbackEntry"));
        click(items.at("zrFeedbackEntry"));
        items = takeSettled(probe, "8-game-report", "zrFeedbackView");
        EXPECT_TRUE(items.count("zrFeedbackView")) << "pushed over the game page";
        click(items.at("zrNavigationBack"));
        items = takeWhen(probe, "8-game-again", "zrGamePageView");
        EXPECT_TRUE(items.count("zrGamePageView"));
    }
    ASSERT_EQ(xdotool("key Escape"), 0);
    items = takeWhen(probe, "9-lobby-wide", "zrAccountChip");
    ASSERT_TRUE(items.count("zrBrandTitle"));
    EXPECT_EQ(items["zrAccountChip"].y, items["zrBrandTitle"].y) << "one line";
    stop();
}

TEST_F(ZRHomeFlow, OneOpenGameIsARowWhoseTagMovesUnderItsTextsWhenNarrow) {
    start(R"({"verify_code":"246810","open_platforms":["wpk","aa"],"gas":1234567})", "zr-home-one-game", "wpk,aa");
    if (IsSkipped() || HasFatalFailure()) return;
    // Once the open platforms came from the service.
    const std::string hint = "两个平台共用当前账号，切换不用重新登录。";
    auto items = takeWhen(*probe_, "1-wide", "zrGamesHint", hint);
    EXPECT_EQ(items["zrGamesHint"].text, hint);
    ASSERT_TRUE(items.count("zrGame_holdem")) << app_->errors();
    EXPECT_EQ(items.count("zrGamesGrid"), 0u);
    EXPECT_EQ(items["zrAccountChip"].y, items["zrBrandTitle"].y) << "one line";
    resize(320);
    items = takeWhen(*probe_, "2-narrow", "zrGame_holdem");
    EXPECT_TRUE(items.count("zrGame_holdem"));
    // At the window's least width a balance of seven figures leaves no room beside the title.
    EXPECT_GT(items["zrAccountChip"].y, items["zrBrandTitle"].y) << "the chip under the title";
    stop();
}

// Closing the window while recording: the gateway hears the goodbye, also
// when the main thread gets to the close late (held here, as a loaded
// machine holds it) and the watchdog ends the program.
class ZRHomeFlowClose : public ZRHomeFlow, public ::testing::WithParamInterface<bool> {};

TEST_P(ZRHomeFlowClose, ClosingTheWindowEndsTheProgramItsCaptureAndTheSessionWithAGoodbye) {
    const bool mainThreadHeld = GetParam();
    test::StandinProcess gateway{{"--service", "gateway", "--port", "0"}};
    Item button;
    pid_t capture = 0;
    startRecording(gateway, mainThreadHeld ? "zr-close-held" : "zr-close", button, capture);
    if (IsSkipped() || HasFatalFailure()) return;
    // The session streams: an end before the gateway's welcome owes it no goodbye.
    ASSERT_TRUE(gateway.sawLine("video ", 60s)) << app_->errors();

    const std::uint32_t window = test::waitForWindowOf(server_->display(), app_->pid());
    ASSERT_NE(window, 0u);
    if (mainThreadHeld) {
        // Only the main thread stops; the others run on.
        if (::ptrace(PTRACE_SEIZE, app_->pid(), nullptr, nullptr) != 0) GTEST_SKIP() << "may not trace the program";
        ASSERT_EQ(::ptrace(PTRACE_INTERRUPT, app_->pid(), nullptr, nullptr), 0);
        int stop = 0;
        ASSERT_EQ(::waitpid(app_->pid(), &stop, __WALL), app_->pid());
        ASSERT_TRUE(WIFSTOPPED(stop));
    }
    // One request, as a user closes a window once; only the end may take a while.
    ASSERT_TRUE(test::askToClose(server_->display(), window));
    EXPECT_EQ(app_->wait(30s), 0) << app_->errors();
    EXPECT_TRUE(test::hasEnded(capture));
    EXPECT_TRUE(saidGoodbye(gateway)) << "the gateway saw no goodbye\n" << app_->errors() << dayLogEnd();
}

INSTANTIATE_TEST_SUITE_P(MainThread, ZRHomeFlowClose, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& held) { return held.param ? "Held" : "Free"; });

// The X server going away under a recording program (a logout, a virtual
// screen ended by the terminal's Ctrl-C) ends it as a close does, and says why.
TEST_F(ZRHomeFlow, LosingTheDisplayEndsTheProgramItsCaptureAndTheSessionWithAGoodbye) {
    test::StandinProcess gateway{{"--service", "gateway", "--port", "0"}};
    Item button;
    pid_t capture = 0;
    startRecording(gateway, "zr-display-lost", button, capture);
    if (IsSkipped() || HasFatalFailure()) return;

    const auto lostAt = std::chrono::steady_clock::now();
    server_.reset();
    while (!test::hasEnded(capture) && std::chrono::steady_clock::now() < lostAt + 2s) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(test::hasEnded(capture)) << "the capture outlived the display by 2 s";
    EXPECT_EQ(app_->wait(10s), 1) << app_->errors();
    EXPECT_TRUE(test::hasEnded(capture)) << "the capture outlived the program";
    EXPECT_TRUE(saidGoodbye(gateway)) << "the gateway saw no goodbye\n" << app_->errors();
    EXPECT_NE(app_->errors().find("tabloom lost its X11 display"), std::string::npos) << app_->errors();
    const std::string dayLog = slurp((home_.path() / "data" / "tabloom" / "Documents" / "diag.log").string());
    EXPECT_NE(dayLog.find("X11 显示断开"), std::string::npos) << dayLog.substr(dayLog.size() - std::min<size_t>(dayLog.size(), 2000));
}

// An X server that stops answering (hung, or a remote display whose link
// stalls) leaves the main thread waiting in Xlib; SIGTERM or SIGINT still
// ends the program within 2 s on a loaded machine, its capture with it, its
// settings written, and the gateway gets its goodbye.
class ZRHomeFlowFrozenDisplay : public ZRHomeFlow, public ::testing::WithParamInterface<int> {};

TEST_P(ZRHomeFlowFrozenDisplay, TheEndSignalEndsTheProgramAndItsCaptureInTime) {
    test::StandinProcess gateway{{"--service", "gateway", "--port", "0"}};
    Item button;
    pid_t capture = 0;
    // A folder for each signal: the two run side by side.
    startRecording(gateway, std::string("zr-display-stopped-") + (GetParam() == SIGTERM ? "term" : "int"), button, capture);
    if (IsSkipped() || HasFatalFailure()) return;

    const test::BusyCores load;
    ASSERT_EQ(::kill(server_->pid(), SIGSTOP), 0);
    // A probe draws the window: the main thread waits for the server from then on.
    app_->signal(SIGUSR1);
    std::this_thread::sleep_for(500ms);
    const auto askedAt = std::chrono::steady_clock::now();
    app_->signal(GetParam());
    const auto status = app_->wait(15s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - askedAt);
    ::kill(server_->pid(), SIGCONT);
    ASSERT_TRUE(status.has_value()) << "still running 15 s after the signal\n" << app_->errors();
    EXPECT_EQ(*status, 0) << "as an end by signal on a live display\n" << app_->errors();
    EXPECT_LT(took, 2s) << took.count() << " ms";
    const std::string said = app_->errors();
    const auto line = said.find("tabloom did not end");
    std::cout << "ended " << took.count() << " ms after " << strsignal(GetParam()) << " beside " << load.count()
              << " busy processes: " << (line == std::string::npos ? "" : said.substr(line, said.find('\n', line) - line))
              << "\n";
    EXPECT_TRUE(test::hasEnded(capture)) << "the capture outlived the program";
    EXPECT_NE(app_->errors().find("tabloom did not end: held at the window's event loop"), std::string::npos)
        << "says why\n" << app_->errors();
    EXPECT_NE(app_->errors().find("did not answer"), std::string::npos) << "names the display\n" << app_->errors();
    EXPECT_TRUE(saidGoodbye(gateway)) << "the gateway saw no goodbye\n" << app_->errors();
    const std::string dayLog = slurp((home_.path() / "data" / "tabloom" / "Documents" / "diag.log").string());
    EXPECT_NE(dayLog.find("会话结束"), std::string::npos) << "no session end in the day log";
    const auto defaults = home_.path() / "config" / "tabloom" / "defaults";
    int suites = 0;
    for (const auto& entry : std::filesystem::directory_iterator(defaults)) {
        if (entry.path().extension() != ".json") continue;
        ++suites;
        EXPECT_TRUE(nlohmann::json::accept(slurp(entry.path().string()))) << entry.path();
    }
    EXPECT_GT(suites, 0) << "no settings written";
}

INSTANTIATE_TEST_SUITE_P(Signals, ZRHomeFlowFrozenDisplay, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& signal) { return signal.param == SIGTERM ? "Sigterm" : "Sigint"; });

// On a working display the ordinary end fits within the watchdog's bound,
// on a loaded machine too: the watchdog never takes over, so nothing blames
// a display that answered. Idle in the lobby, and recording; ended by
// SIGTERM, or by closing the window, which the watchdog bounds from the close.
struct LoadedEndCase {
    bool recording;
    bool byClose;
};

class ZRHomeFlowLoadedEnd : public ZRHomeFlow, public ::testing::WithParamInterface<LoadedEndCase> {};

TEST_P(ZRHomeFlowLoadedEnd, AnEndOnAWorkingDisplayEndsWithoutTheWatchdog) {
    const auto [recording, byClose] = GetParam();
    test::StandinProcess gateway{{"--service", "gateway", "--port", "0"}};
    pid_t capture = 0;
    if (recording) {
        Item button;
        startRecording(gateway, byClose ? "zr-loaded-close-recording" : "zr-loaded-end-recording", button, capture);
    } else {
        start(R"({"verify_code":"246810"})", "zr-loaded-end-idle", "wpk,aa,ypk,hh,jj,majsoul");
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(takeSettled(*probe_, "1-lobby", "zrGame_holdem").count("zrGame_holdem")) << app_->errors();
    }
    if (IsSkipped() || HasFatalFailure()) return;
    const std::uint32_t window = test::waitForWindowOf(server_->display(), app_->pid());
    ASSERT_NE(window, 0u);

    const test::BusyCores load;
    // The load settles in before the end.
    std::this_thread::sleep_for(300ms);
    const auto askedAt = std::chrono::steady_clock::now();
    if (byClose) {
        ASSERT_TRUE(test::askToClose(server_->display(), window));
    } else {
        app_->signal(SIGTERM);
    }
    const auto status = app_->wait(15s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - askedAt);
    const std::string dayLog = slurp((home_.path() / "data" / "tabloom" / "Documents" / "diag.log").string());
    // Where a slow end sat: the day log's last lines.
    const std::string lastLines = dayLog.substr(dayLog.size() - std::min<std::size_t>(dayLog.size(), 3000));
    ASSERT_TRUE(status.has_value()) << "still running 15 s after the end was asked for\n" << app_->errors() << lastLines;
    std::cout << (recording ? "recording" : "idle") << ": ended " << took.count() << " ms after "
              << (byClose ? "the close" : "SIGTERM") << " beside " << load.count() << " busy processes\n";
    EXPECT_EQ(*status, 0) << app_->errors();
    EXPECT_LT(took, 2s) << took.count() << " ms\n" << lastLines;
    EXPECT_EQ(app_->errors().find("did not end"), std::string::npos) << app_->errors();
    EXPECT_EQ(dayLog.find("退出卡在"), std::string::npos) << "a slow end taken for a stuck one";
    if (recording) {
        EXPECT_TRUE(test::hasEnded(capture)) << "the capture outlived the program";
        EXPECT_TRUE(saidGoodbye(gateway)) << "the gateway saw no goodbye\n" << app_->errors();
    }
}

INSTANTIATE_TEST_SUITE_P(Activities, ZRHomeFlowLoadedEnd,
                         ::testing::Values(LoadedEndCase{false, false}, LoadedEndCase{true, false},
                                           LoadedEndCase{true, true}),
                         [](const ::testing::TestParamInfo<LoadedEndCase>& ended) {
                             return std::string(ended.param.recording ? "Recording" : "Idle") +
                                    (ended.param.byClose ? "Closed" : "");
                         });

// The record press starts the capture, whose screen grabs load the X server
// while the window is busy drawing; a window left idle afterwards must still
// hear the next click. Nothing here asks the program to draw before that
// click: a probe would make it talk to the X server and hide a deaf window.
TEST_F(ZRHomeFlow, AClickAfterTheRecordPressStillGetsItsAnswer) {
    test::StandinProcess gateway{{"--service", "gateway", "--port", "0"}};
    Item button;
    pid_t capture = 0;
    startRecording(gateway, "zr-click-after-record", button, capture);
    if (IsSkipped() || HasFatalFailure()) return;
    // The stop button takes the start button's place; either one, pressed
    // now, ends the running capture.
    click(button);
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!test::hasEnded(capture) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(test::hasEnded(capture)) << "the stop click went unheard\n" << app_->errors();
    const auto items = takeWhen(*probe_, "3-stopped", "zrStartRecording");
    EXPECT_TRUE(items.count("zrStartRecording"));
    stop();
}

}  // namespace
}  // namespace tabloom
