// A capture process that fails, as the user meets it: the real program
// under Xvfb, signed in at the account stand-in, presses 开始 on the game
// page. The capture process is pointed at a screen the X server does not
// have (the program itself draws on the server's first one), so it ends
// saying why; or the capture program that came with the program is not
// executable, or missing, so it cannot start at all. Either way the page
// names the reason in Chinese words under the record control, which offers
// 开始 again, the floating window shows it in place of its first-use guide,
// and the day log keeps the English line.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "shell/Eventually.h"
#include "shell/ProgramPaths.h"
#include "shell/WindowProbe.h"
#include "support/AppBundle.h"
#include "support/DrawnFrame.h"
#include "support/Slurp.h"
#include "support/SpawnedProgram.h"
#include "support/StandinProcess.h"
#include "support/StandinSignIn.h"
#include "support/TempDir.h"
#include "support/XWindows.h"
#include "support/XcbConnection.h"
#include "support/XvfbServer.h"

// A namespace of its own: the folder's tests are compiled as one unit.
namespace tabloom::failedcapturetest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Pixels of `window` near the colour of a failure frame's state mark; the
// window as another client reads it goes to `picture`.
int failureMarkPixels(const std::string& display, std::uint32_t window, const fs::path& picture) {
    const test::XcbConnection connection(display);
    if (!connection.ok()) return -1;
    test::XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection.xcb, xcb_get_geometry(connection.xcb, window), nullptr), &std::free);
    if (!geometry) return -1;
    const QImage screen = test::screenImage(connection);
    const QPoint origin = test::originOf(connection, window);
    screen.copy(origin.x(), origin.y(), geometry->width, geometry->height).save(QString::fromStdString(picture.string()));
    int count = 0;
    for (int y = origin.y(); y < origin.y() + geometry->height && y < screen.height(); ++y) {
        for (int x = origin.x(); x < origin.x() + geometry->width && x < screen.width(); ++x) {
            const QRgb pixel = screen.pixel(x, y);
            // The out state's tint, 0.85 0.28 0.28.
            if (std::abs(qRed(pixel) - 217) <= 12 && std::abs(qGreen(pixel) - 71) <= 12 && std::abs(qBlue(pixel) - 71) <= 12)
                ++count;
        }
    }
    return count;
}

// Where each skin records and names the failure.
struct Skin {
    std::string brand;
    // Pressed in turn from the home page; the last one records.
    std::vector<std::string> way;
    std::string failure;
    std::string record;
    std::string label;
    std::string openPlatforms;
    // Back to the home page, and its record row's line; "" where the home has no record control.
    std::string back;
    std::string homeFailure;
    // What offers to stop while it records: the record control itself where "" .
    std::string stop;
};

void PrintTo(const Skin& skin, std::ostream* out) { *out << (skin.brand.empty() ? "default" : skin.brand); }

// Why the capture fails.
enum class Cause { noScreen, notExecutable, missing };

const char* nameOf(Cause cause) {
    switch (cause) {
        case Cause::noScreen: return "NoScreen";
        case Cause::notExecutable: return "NotExecutable";
        case Cause::missing: return "Missing";
    }
    return "";
}

void PrintTo(Cause cause, std::ostream* out) { *out << nameOf(cause); }

// The program copied where the capture program that comes with it can be
// broken without touching the build's: <folder>/tabloom/tabloom, beside
// <folder>/tabloom_broadcast/, as the build tree lays them out.
fs::path programBesideBrokenCapture(const fs::path& folder, Cause cause) {
    const fs::path program = folder / "tabloom" / "tabloom";
    const fs::path capture = folder / "tabloom_broadcast" / "tabloom_broadcast";
    fs::create_directories(program.parent_path());
    fs::create_directories(capture.parent_path());
    fs::copy_file(test::program, program);
    if (cause == Cause::notExecutable) {
        fs::copy_file(fs::path(TABLOOM_BROADCAST_PATH), capture);
        fs::copy_file(fs::path(TABLOOM_BROADCAST_PATH).parent_path() / "Info.plist", capture.parent_path() / "Info.plist");
        fs::permissions(capture, fs::perms::owner_read | fs::perms::owner_write);
    }
    return program;
}

class FailedCapture : public ::testing::TestWithParam<std::tuple<Skin, Cause>> {};

TEST_P(FailedCapture, ThePageTheFloatingWindowAndTheDayLogSayWhyAndOfferToStartAgain) {
    const Skin& skin = std::get<0>(GetParam());
    const Cause cause = std::get<1>(GetParam());
    const test::XvfbServer server("900x900x24");
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    if (test::xdotool("version >/dev/null") != 0) GTEST_SKIP() << "no xdotool";

    const test::TempDir home;
    const fs::path probes = home.path() / "probes";
    for (const fs::path& folder : {probes, home.path() / "run", home.path() / "out"}) fs::create_directories(folder);
    fs::permissions(home.path() / "run", fs::perms::owner_all);
    test::SignedInStandins services(home.path(), skin.brand,
                                    R"({"verify_code":"246810","open_platforms":)" + skin.openPlatforms + "}",
                                    R"({"open_platforms":)" + skin.openPlatforms + "}");
    ASSERT_TRUE(services.ready);

    // The program draws on the server's first screen; what it starts gets
    // the environment's display, a screen 7 the server does not have.
    const bool noScreen = cause == Cause::noScreen;
    test::Environment environment =
        test::ownHomeEnvironment(home.path(), noScreen ? server.display() + ".7" : server.display());
    std::vector<std::string> arguments{"--probe", probes.string(), "-display", server.display()};
    for (const auto& argument : services.arguments()) arguments.push_back(argument);
    const fs::path program = noScreen ? test::program : programBesideBrokenCapture(home.path() / "app", cause);
    const fs::path capture = program.parent_path().parent_path() / "tabloom_broadcast" / "tabloom_broadcast";
    test::SpawnedProgram app(program, arguments, environment, home.path() / "out");
    test::Probe probe(app, probes);
    ASSERT_TRUE(probe.ready()) << app.errors();
    const std::uint32_t window = test::waitForWindowOf(server.display(), app.pid());
    ASSERT_NE(window, 0u) << "no window shown";
    const auto resize = [&](int width) {
        return test::xdotool("windowsize " + std::to_string(window) + " " + std::to_string(width) + " 860");
    };
    ASSERT_EQ(resize(430), 0);

    test::Items items;
    for (std::size_t step = 0; step < skin.way.size(); ++step) {
        const std::string& name = skin.way[step];
        const bool records = step + 1 == skin.way.size();
        items = test::takeSettled(probe, "way-" + std::to_string(step), name, records ? skin.label : "");
        ASSERT_TRUE(items.count(name)) << name << "\n" << app.errors();
        test::click(items.at(name));
    }

    // The English line the day log keeps, and the words the user reads.
    const std::string said = noScreen ? "cannot connect to X display \"" + server.display() + ".7\""
                                      : "cannot run " + capture.string() + ": " +
                                            (cause == Cause::missing ? "No such file or directory" : "Permission denied");
    const std::string reason = noScreen                        ? "无法连接桌面的 X 显示服务，读不到屏幕"
                               : cause == Cause::notExecutable ? "录屏程序无法启动，它的程序文件不可运行，请重新安装本程序"
                                                               : "录屏程序无法启动，找不到它的程序文件，请重新安装本程序";
    items = test::takeSettled(probe, "failed", skin.failure);
    ASSERT_TRUE(items.count(skin.failure)) << "the page says nothing\n" << app.errors();
    EXPECT_EQ(items.at(skin.failure).text, "录屏未能开始：" + reason);
    EXPECT_EQ(items.at(skin.record).text, skin.label) << "the control offers to start again";

    // The floating window, open since the sign-in, shows the failure, not its guide.
    const std::string shot = "failed-capture-" + (skin.brand.empty() ? std::string("default") : skin.brand) + "-" + nameOf(cause);
    fs::create_directories(test::screenshots);
    const std::uint32_t floating = test::waitForUtilityWindowOf(server.display(), app.pid());
    ASSERT_NE(floating, 0u) << "no floating window";
    int marked = 0;
    EXPECT_TRUE(test::eventually([&] { return (marked = failureMarkPixels(server.display(), floating,
                                                                               test::screenshots / (shot + "-floating.png"))) >= 8; }, 20s))
        << marked << " pixels of the failure's mark";

    const std::string dayLog = test::everyFileUnder(home.path() / "data");
    EXPECT_NE(dayLog.find(noScreen ? "with status 2, not asked to: " + said : said), std::string::npos) << dayLog;
    EXPECT_NE(dayLog.find("悬浮窗 out 「录屏未能开始」 副=" + reason), std::string::npos) << dayLog;
    // The capture process's line still reached the terminal.
    if (noScreen) {
        EXPECT_NE(app.errors().find("tabloom_broadcast: " + said + "\n"), std::string::npos) << app.errors();
    }

    // The line follows the window at the narrowest width and a wide one.
    for (const int width : {320, 900}) {
        SCOPED_TRACE(width);
        ASSERT_EQ(resize(width), 0);
        const std::string step = shot + "-" + std::to_string(width);
        items = test::takeSettled(probe, step, skin.failure);
        EXPECT_EQ(items.count(skin.failure), 1u);
        fs::copy_file(probes / (step + ".png"), test::screenshots / (step + ".png"), fs::copy_options::overwrite_existing);
    }

    if (!skin.homeFailure.empty()) {
        ASSERT_EQ(resize(430), 0);
        items = test::takeSettled(probe, "back", skin.back);
        ASSERT_TRUE(items.count(skin.back)) << app.errors();
        test::click(items.at(skin.back));
        items = test::takeSettled(probe, shot + "-home", skin.homeFailure);
        EXPECT_EQ(items.count(skin.homeFailure) ? items.at(skin.homeFailure).text : "", "录屏未能开始：" + reason);
        fs::copy_file(probes / (shot + "-home.png"), test::screenshots / (shot + "-home.png"),
                      fs::copy_options::overwrite_existing);
    }

    // Once the cause is gone, 开始 records.
    if (cause == Cause::notExecutable) {
        fs::permissions(capture, fs::perms::owner_all);
        ASSERT_EQ(resize(430), 0);
        items = test::takeStill([&] { return probe.take("again"); },
                                [&](const test::Items& now) { return now.count(skin.way.front()) || now.count(skin.record); });
        for (std::size_t step = 0; step + 1 < skin.way.size() && !items.count(skin.record); ++step) {
            ASSERT_TRUE(items.count(skin.way[step])) << skin.way[step] << "\n" << app.errors();
            test::click(items.at(skin.way[step]));
            items = test::takeSettled(probe, "again-" + std::to_string(step), skin.way[step + 1]);
        }
        ASSERT_TRUE(items.count(skin.record)) << app.errors();
        test::click(items.at(skin.record));
        const std::string stop = skin.stop.empty() ? skin.record : skin.stop;
        items = test::takeStill([&] { return probe.take("recording"); },
                                [&](const test::Items& now) {
                                    return !now.count(skin.failure) && now.count(stop) && now.at(stop).text != skin.label;
                                });
        EXPECT_FALSE(items.count(skin.failure)) << app.errors();
        EXPECT_NE(items.count(stop) ? items.at(stop).text : skin.label, skin.label) << "not recording";
    }

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), 0) << app.errors();
    EXPECT_EQ(app.errors().find("qrc:/qt/qml/Tabloom"), std::string::npos) << "QML warnings:\n" << app.errors();
}

INSTANTIATE_TEST_SUITE_P(
    Skins, FailedCapture,
    ::testing::Combine(
        ::testing::Values(Skin{"", {"gameTile_holdem", "gameRecord"}, "gameRecordFailure", "gameRecord", "开始",
                               R"(["wpk"])", "gameBack", "homeRecordFailure"},
                          Skin{"zr", {"zrGame_holdem", "zrStartRecording"}, "zrGameRecordFailure", "zrStartRecording",
                               "开始录屏", R"(["wpk"])", "zrNavigationBack", "zrRecordFailure", "zrStopRecording"},
                          Skin{"qv", {"qvHeroEnter", "qvRecordButton"}, "qvRecordFailure", "qvRecordButton", "开始录屏",
                               R"(["hh"])"}),
        ::testing::Values(Cause::noScreen, Cause::notExecutable, Cause::missing)),
    [](const ::testing::TestParamInfo<std::tuple<Skin, Cause>>& param) {
        const Skin& skin = std::get<0>(param.param);
        return (skin.brand.empty() ? std::string("standard") : skin.brand) + nameOf(std::get<1>(param.param));
    });

}  // namespace
}  // namespace tabloom::failedcapturetest
