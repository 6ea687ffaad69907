// Every window of the real program, read back from the X server under a
// window manager: the icon a task bar or a window switcher shows, and what
// leads a desktop from the window to the program's desktop entry
// (config/tabloom.desktop). The icons land in
// build/<preset>/ui-screenshots/window-icon-*.png, the screen with the
// window manager's title bar in window-identity.png.
#include <gtest/gtest.h>

#include <signal.h>

#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/Eventually.h"
#include "shell/ProgramPaths.h"
#include "shell/WindowIcon.h"
#include "shell/WindowProbe.h"
#include "support/AppBundle.h"
#include "support/ChildProcess.h"
#include "support/SpawnedProgram.h"
#include "support/StandinProcess.h"
#include "support/StandinSignIn.h"
#include "support/TempDir.h"
#include "support/XWindows.h"
#include "support/XvfbServer.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every kind of top-level window the program shows, by the type the window
// manager reads: the main window, and the floating advice window, which
// shows once a signed-in user is on a game page. Qt Quick's menus and
// sheets are drawn inside the main window, not windows of their own.
struct WindowKind {
    std::string type;
    std::string what;
};
const std::vector<WindowKind> windowKinds{{"NORMAL", "the main window"}, {"UTILITY", "the floating advice window"}};

// The keys of the entry's [Desktop Entry] group.
std::map<std::string, std::string> entryKeys(const fs::path& file) {
    std::map<std::string, std::string> keys;
    std::ifstream in(file);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (line.starts_with("[")) inGroup = line == "[Desktop Entry]";
        const auto equals = line.find('=');
        if (inGroup && equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

// How far `picture` is from the mark drawn at its size: the mean difference
// of its channels, 0 to 255.
double distanceFromMark(const QImage& picture) {
    QImageReader reader(QString(TABLOOM_SOURCE_DIR) + "/src/ui/default/BrandMark.svg");
    reader.setScaledSize(picture.size());
    const QImage mark = reader.read().convertToFormat(QImage::Format_ARGB32);
    if (mark.isNull() || mark.size() != picture.size()) return 255;
    double sum = 0;
    for (int y = 0; y < mark.height(); ++y)
        for (int x = 0; x < mark.width(); ++x) {
            const QRgb a = mark.pixel(x, y), b = picture.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) +
                   std::abs(qAlpha(a) - qAlpha(b));
        }
    return sum / (4.0 * mark.width() * mark.height());
}

std::string text(const std::optional<test::WindowProperty>& property) {
    return property ? property->bytes : "(none)";
}

// The window's class and desktop file name lead to the entry `entryName`;
// its icon is the mark, drawn at the sizes desktops show.
void expectIdentity(const std::string& display, const test::ShownWindow& window, const std::string& entryName,
                    const std::string& entryClass) {
    // The instance and the class; a desktop matches either to the entry.
    EXPECT_EQ(text(test::windowProperty(display, window.id, "WM_CLASS")), entryName + '\0' + entryClass + '\0');
    const auto desktopFile = test::windowProperty(display, window.id, "_KDE_NET_WM_DESKTOP_FILE");
    EXPECT_EQ(text(desktopFile), entryName);
    if (desktopFile) {
        EXPECT_EQ(desktopFile->type, "UTF8_STRING");
    }

    const auto icon = test::windowProperty(display, window.id, "_NET_WM_ICON");
    ASSERT_TRUE(icon.has_value()) << "no _NET_WM_ICON";
    const auto pictures = test::iconPictures(*icon);
    ASSERT_TRUE(pictures.has_value()) << "not a window icon: " << icon->type << "/" << icon->format << ", "
                                      << icon->bytes.size() << " bytes";
    std::set<int> sides;
    const QImage* biggest = &pictures->front();
    for (const QImage& picture : *pictures) {
        SCOPED_TRACE(std::to_string(picture.width()) + "x" + std::to_string(picture.height()));
        EXPECT_EQ(picture.width(), picture.height());
        EXPECT_TRUE(test::looksLikeTheMark(picture));
        EXPECT_LT(distanceFromMark(picture), 4.0);
        sides.insert(picture.width());
        if (picture.width() > biggest->width()) biggest = &picture;
    }
    // A title bar's, a task bar's and a switcher's.
    for (const int side : {16, 32, 48}) EXPECT_TRUE(sides.count(side)) << side << "x" << side << " missing";
    EXPECT_GE(*sides.rbegin(), 64);
    biggest->save(QString::fromStdString((test::screenshots / ("window-icon-" + window.type + ".png")).string()));
}

TEST(WindowIdentity, EveryWindowCarriesTheProgramsIconAndLeadsToItsDesktopEntry) {
    const fs::path entryFile = fs::path(TABLOOM_SOURCE_DIR) / "config" / "tabloom.desktop";
    const std::string entryName = entryFile.stem().string();
    const auto entry = entryKeys(entryFile);
    ASSERT_TRUE(entry.count("StartupWMClass")) << "the entry names no window class";

    const test::XvfbServer server("1280x900x24");
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    if (test::xdotool("version >/dev/null") != 0) GTEST_SKIP() << "no xdotool";
    // A window manager, as on a desktop: the windows are read inside its frames.
    test::ChildProcess windowManager("/usr/bin/openbox", {"--sm-disable"});

    test::StandinProcess account{{"--service", "account", "--port", "0", "--scenario-json", R"({"verify_code":"246810"})"}};
    test::StandinProcess gateway{{"--service", "gateway", "--port", "0"}};
    ASSERT_NE(account.port, 0);
    ASSERT_NE(gateway.port, 0);
    const test::TempDir home;
    test::writeAppBundle(home.path() / "bundle", {});
    ASSERT_TRUE(test::signInAtStandin("http://127.0.0.1:" + std::to_string(account.port), home.path() / "data"));
    fs::create_directories(home.path() / "run");
    fs::permissions(home.path() / "run", fs::perms::owner_all);
    const fs::path probes = home.path() / "probes";
    fs::create_directories(probes);
    test::SpawnedProgram app(test::program,
                             {"--probe", probes.string(), "--server-url", "ws://127.0.0.1:" + std::to_string(gateway.port),
                              "--x9-endpoint", "ws://127.0.0.1:" + std::to_string(account.port) + "/ws"},
                             test::ownHomeEnvironment(home.path(), server.display()), home.path());
    test::Probe probe(app, probes);
    ASSERT_TRUE(probe.ready()) << app.errors();
    test::pressRecordOnHoldem(probe, app);
    if (HasFatalFailure()) return;

    std::set<std::string> expectedTypes;
    for (const WindowKind& kind : windowKinds) expectedTypes.insert(kind.type);
    std::vector<test::ShownWindow> shown;
    std::set<std::string> shownTypes;
    const bool allShown = test::eventually([&] {
        shown = test::shownWindowsOf(server.display(), app.pid());
        shownTypes.clear();
        for (const auto& window : shown) shownTypes.insert(window.type);
        return shownTypes == expectedTypes;
    }, 60s);
    std::string listed;
    for (const auto& type : shownTypes) listed += " " + type;
    ASSERT_TRUE(allShown) << "shown:" << listed << "\n" << app.errors();
    // For a person: the title bar draws the icon.
    fs::create_directories(test::screenshots);
    const std::string grab = "ffmpeg -loglevel error -f x11grab -i " + server.display() + " -frames:v 1 -y " +
                             (test::screenshots / "window-identity.png").string();
    if (std::system(grab.c_str()) != 0) std::cout << "no screen grab: " << grab << "\n";

    for (const test::ShownWindow& window : shown) {
        const auto kind = std::find_if(windowKinds.begin(), windowKinds.end(),
                                       [&](const WindowKind& k) { return k.type == window.type; });
        SCOPED_TRACE(kind->what);
        expectIdentity(server.display(), window, entryName, entry.at("StartupWMClass"));
    }

    app.signal(SIGTERM);
    EXPECT_TRUE(app.wait(20s).has_value());
}

}  // namespace
}  // namespace tabloom
