// The real program, signed in, in a Wayland session where Qt's own Wayland
// plug-in is installed (Qt would take it there): a headless weston and its
// XWayland. The window opens on X11 on both drawing paths, also where the
// user's environment names the Wayland platform, which is said in one line;
// its page is drawn in the window as another X11 client reads it.
// Screens land in build/<preset>/ui-screenshots/wayland-session.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QImage>
#include <QLibraryInfo>
#include <QString>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "shell/DrawnShare.h"
#include "shell/Eventually.h"
#include "shell/ProgramPaths.h"
#include "shell/WindowProbe.h"
#include "support/DrawnFrame.h"
#include "support/SpawnedProgram.h"
#include "support/StandinSignIn.h"
#include "support/TempDir.h"
#include "support/WestonSession.h"
#include "support/XWindows.h"
#include "support/XcbConnection.h"

// A namespace of its own: the folder's tests are compiled as one unit.
namespace tabloom::waylandsessiontest {
namespace {

using namespace std::chrono_literals;

struct Start {
    std::string name;
    // QT_QPA_PLATFORM as the user set it; none: as the session leaves it.
    std::optional<std::string> platform;
    bool software = false;
};

void PrintTo(const Start& start, std::ostream* out) { *out << start.name; }

class WaylandSession : public ::testing::TestWithParam<Start> {};

TEST_P(WaylandSession, TheWindowOpensOnX11) {
    const Start& start = GetParam();
    if (!test::WestonSession::installed()) GTEST_SKIP() << "no weston with XWayland";
    const auto plugin = std::filesystem::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) /
                        "platforms" / "libqwayland-generic.so";
    if (!std::filesystem::exists(plugin)) GTEST_SKIP() << "Qt's Wayland plug-in is not installed";
    const test::WestonSession session;
    ASSERT_FALSE(session.display().empty()) << "weston did not start:\n" << session.log();

    const test::TempDir home;
    const test::SignedInStandins standins(home.path(), "");
    ASSERT_TRUE(standins.ready);
    const auto shots = test::screenshots / "wayland-session" / start.name;
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);
    std::filesystem::create_directories(home.path() / "run");
    std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
    test::Environment environment = test::ownHomeEnvironment(home.path(), session.display());
    for (const auto& [name, value] : session.environment()) environment[name] = value;
    environment["QT_QPA_PLATFORM"] = start.platform;
    environment["QT_QUICK_BACKEND"] = start.software ? std::optional<std::string>("software") : std::nullopt;
    // Qt Quick says which graphics it draws with.
    environment["QSG_INFO"] = "1";
    std::vector<std::string> arguments{"--probe", shots.string()};
    for (const std::string& argument : standins.arguments()) arguments.push_back(argument);
    test::SpawnedProgram app(test::program, arguments, environment, home.path());
    test::Probe probe(app, shots);
    ASSERT_TRUE(probe.ready()) << "the program did not start: " << app.errors();

    // Its window is an X11 one, shown, on XWayland's display.
    const std::uint32_t window = test::waitForWindowOf(session.display(), app.pid(), 60s);
    ASSERT_NE(window, 0u) << "no window on " << session.display() << ": " << app.errors();
    const test::Items items = test::takeSettled(probe, "home", "homeAccount");
    ASSERT_TRUE(items.count("homeAccount")) << "not signed in: " << app.errors();
    // The frame drawn last, as the window shows it: the home page goes on
    // filling in (the balance) after it first stands still.
    const test::XcbConnection other(session.display());
    ASSERT_TRUE(other.ok());
    QImage frame;
    QImage shown;
    double differing = 1;
    test::eventually([&] {
        probe.take("home");
        frame = QImage(QString::fromStdString((shots / "home.png").string()));
        shown = test::windowImage(other, window);
        differing = test::differingShare(shown, {0, 0}, frame);
        return differing < 0.005;
    });
    ASSERT_FALSE(frame.isNull());
    EXPECT_GT(test::drawnShare(frame), 0.05) << "a blank frame";
    shown.save(QString::fromStdString((shots / "window-home.png").string()));
    EXPECT_LT(differing, 0.005) << "the window shows another picture than the frame";

    // On the drawing path asked for, and a word where the user named Wayland.
    const std::string errors = app.errors();
    if (start.software) {
        EXPECT_EQ(errors.find("Using QRhi with backend OpenGL"), std::string::npos) << errors;
    } else {
        EXPECT_NE(errors.find("Using QRhi with backend OpenGL"), std::string::npos) << errors;
    }
    const std::string said = "tabloom: QT_QPA_PLATFORM=wayland names a platform tabloom does not draw on; "
                             "it opens its window on X11.\n";
    EXPECT_EQ(errors.find(said) != std::string::npos, start.platform.has_value()) << errors;
    EXPECT_EQ(errors.find("qt.qpa.plugin"), std::string::npos) << errors;

    ASSERT_TRUE(app.signal(SIGTERM));
    EXPECT_EQ(app.wait(20s), 0) << app.errors();
}

INSTANTIATE_TEST_SUITE_P(Starts, WaylandSession,
                         ::testing::Values(Start{"OpenGL", std::nullopt, false}, Start{"Software", std::nullopt, true},
                                           Start{"WaylandNamedOpenGL", "wayland", false},
                                           Start{"WaylandNamedSoftware", "wayland", true}),
                         [](const ::testing::TestParamInfo<Start>& run) { return run.param.name; });

}  // namespace
}  // namespace tabloom::waylandsessiontest
