// The real program under each Qt Quick and OpenGL setting a user may make
// (the usual ways around a broken graphics driver) and on a display without
// OpenGL: the page is drawn (the screen, read by another X client, shows
// the frame the program drew), the user signs in through the form and
// records. Screens land in build/<preset>/ui-screenshots/drawing-settings.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "shell/DrawnShare.h"
#include "shell/Eventually.h"
#include "shell/ProgramPaths.h"
#include "shell/WindowProbe.h"
#include "support/AppBundle.h"
#include "support/DrawnFrame.h"
#include "support/Processes.h"
#include "support/SpawnedProgram.h"
#include "support/StandinProcess.h"
#include "support/TempDir.h"
#include "support/XWindows.h"
#include "support/XcbConnection.h"
#include "support/XvfbServer.h"

// A namespace of its own: the folder's tests are compiled as one unit.
namespace tabloom::drawingsettingstest {
namespace {

using namespace std::chrono_literals;
using test::Item;
using test::Items;

const std::string email = "player@example.com";

struct Setting {
    std::string name;
    // Set on top of a test environment in which none of the drawing variables is set.
    test::Environment environment;
    // Options of the X server, such as one without GLX.
    std::vector<std::string> server;
};

void PrintTo(const Setting& setting, std::ostream* out) { *out << setting.name; }

// Every variable of the table: a row sets its own and no other.
test::Environment drawingVariablesUnset() {
    test::Environment unset;
    for (const char* name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND", "QT_XCB_GL_INTEGRATION",
                             "LIBGL_ALWAYS_SOFTWARE", "MESA_GL_VERSION_OVERRIDE"})
        unset[name] = std::nullopt;
    return unset;
}

class DrawingSettings : public ::testing::TestWithParam<Setting> {
protected:
    void SetUp() override {
        xvfb_ = std::make_unique<test::XvfbServer>("900x1000x24", GetParam().server);
        if (xvfb_->display().empty()) GTEST_SKIP() << "no Xvfb";
        ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
        if (test::xdotool("version >/dev/null") != 0) GTEST_SKIP() << "no xdotool";
        ASSERT_NE(account_.port, 0);
        ASSERT_NE(gateway_.port, 0);
        const std::string accountBase = "127.0.0.1:" + std::to_string(account_.port);
        test::writeAppBundle(home_.path() / "bundle", {{"TabloomEnvironmentReady", "YES"},
                                                       {"TabloomBrand", "zr"},
                                                       {"TabloomX9Endpoint", "ws://" + accountBase + "/ws"},
                                                       // Where the open platforms are read.
                                                       {"TabloomDefaultServerURL", "ws://" + accountBase},
                                                       {"TabloomOpenPlatforms", "wpk,aa,ypk,hh,jj,majsoul"}});
        shots_ = test::screenshots / "drawing-settings" / GetParam().name;
        std::filesystem::remove_all(shots_);
        std::filesystem::create_directories(shots_);
        std::filesystem::create_directories(home_.path() / "run");
        std::filesystem::permissions(home_.path() / "run", std::filesystem::perms::owner_all);
        test::Environment environment = test::ownHomeEnvironment(home_.path(), xvfb_->display());
        environment.merge(test::Environment(GetParam().environment));
        environment.merge(drawingVariablesUnset());
        app_ = std::make_unique<test::SpawnedProgram>(
            test::program,
            std::vector<std::string>{"--probe", shots_.string(), "--server-url",
                                     "ws://127.0.0.1:" + std::to_string(gateway_.port)},
            environment, home_.path());
        probe_ = std::make_unique<test::Probe>(*app_, shots_);
        ASSERT_TRUE(probe_->ready()) << "the program did not start: " << app_->errors();
        window_ = test::waitForWindowOf(xvfb_->display(), app_->pid(), 60s);
        ASSERT_NE(window_, 0u) << "no window shown: " << app_->errors();
        ASSERT_EQ(test::xdotool("windowfocus --sync " + std::to_string(window_)), 0);
    }

    // The screen, read by another client, shows the frame the program drew
    // at `step`, and that frame is a page, not a blank.
    void expectDrawn(const std::string& step) {
        const QImage frame(QString::fromStdString((shots_ / (step + ".png")).string()));
        ASSERT_FALSE(frame.isNull()) << "no frame at " << step;
        EXPECT_GT(test::drawnShare(frame), 0.05) << "a blank frame at " << step;
        const test::XcbConnection other(xvfb_->display());
        ASSERT_TRUE(other.ok());
        QImage screen;
        double differing = 1;
        test::eventually([&] {
            screen = test::screenImage(other);
            differing = test::differingShare(screen, test::originOf(other, window_), frame);
            return differing < 0.005;
        });
        screen.save(QString::fromStdString((shots_ / ("screen-" + step + ".png")).string()));
        EXPECT_LT(differing, 0.005) << "the screen shows another picture than the frame at " << step;
    }

    void type(const Item& field, const std::string& text) {
        test::click(field);
        ASSERT_EQ(test::xdotool("type --delay 30 '" + text + "'"), 0);
    }

    test::TempDir home_;
    test::StandinProcess account_{{"--service", "account", "--port", "0"}};
    test::StandinProcess gateway_{{"--service", "gateway", "--port", "0"}};
    std::unique_ptr<test::XvfbServer> xvfb_;
    std::filesystem::path shots_;
    std::unique_ptr<test::SpawnedProgram> app_;
    std::unique_ptr<test::Probe> probe_;
    std::uint32_t window_ = 0;
};

TEST_P(DrawingSettings, ThePageIsDrawnAndTheUserSignsInAndRecords) {
    Items items = test::takeSettled(*probe_, "1-sign-in", "zrLoginSubmit");
    for (const char* name : {"zrLoginEmail", "zrLoginCode", "zrLoginSend", "zrLoginSubmit"})
        ASSERT_TRUE(items.count(name)) << name << " is not on the page: " << app_->errors();
    expectDrawn("1-sign-in");

    type(items.at("zrLoginEmail"), email);
    test::click(items.at("zrLoginSend"));
    ASSERT_TRUE(account_.sawLine("verify_code " + email + " ", 30s)) << "no code was mailed: " << app_->errors();
    std::string code;
    for (const auto& line : account_.lines())
        if (line.rfind("verify_code " + email + " ", 0) == 0) code = line.substr(line.rfind(' ') + 1);
    type(items.at("zrLoginCode"), code);
    // The note that a code was sent has moved the button down.
    items = test::takeSettled(*probe_, "2-code-typed", "zrLoginSubmit");
    test::click(items.at("zrLoginSubmit"));

    items = test::takeSettled(*probe_, "3-lobby", "zrGame_holdem");
    ASSERT_TRUE(items.count("zrGame_holdem")) << "not signed in: " << app_->errors();
    expectDrawn("3-lobby");
    test::click(items.at("zrGame_holdem"));
    items = test::takeSettled(*probe_, "4-game", "zrStartRecording");
    ASSERT_TRUE(items.count("zrStartRecording")) << app_->errors();
    test::click(items.at("zrStartRecording"));
    ASSERT_TRUE(gateway_.sawLine("open ", 60s)) << "no recording reached the gateway: " << app_->errors();
    EXPECT_EQ(test::runningChildren(app_->pid(), TABLOOM_BROADCAST_PATH).size(), 1u) << "no capture process";
    items = test::takeSettled(*probe_, "5-recording", "zrStartRecording");
    expectDrawn("5-recording");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DrawingSettings,
    ::testing::Values(Setting{"plain", {}, {}},
                      Setting{"QtQuickSoftware", {{"QT_QUICK_BACKEND", "software"}}, {}},
                      Setting{"LegacySoftwareContext", {{"QMLSCENE_DEVICE", "softwarecontext"}}, {}},
                      Setting{"ServerWithoutGLX", {}, {"-extension", "GLX"}},
                      Setting{"NoXcbGLIntegration", {{"QT_XCB_GL_INTEGRATION", "none"}}, {}},
                      Setting{"MesaSoftware", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, {}},
                      Setting{"OldGLVersion", {{"MESA_GL_VERSION_OVERRIDE", "1.1"}}, {}},
                      Setting{"VulkanRequested", {{"QSG_RHI_BACKEND", "vulkan"}}, {}}),
    [](const ::testing::TestParamInfo<Setting>& run) { return run.param.name; });

}  // namespace
}  // namespace tabloom::drawingsettingstest
