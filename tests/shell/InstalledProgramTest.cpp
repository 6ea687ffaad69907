// `cmake --install` of this build into a temporary prefix, which is then
// moved elsewhere, and the installed program run from there as a user's
// fresh shell starts it: nothing set but PATH, HOME and XDG_RUNTIME_DIR
// under the test's folder (and the display), with the source and build trees
// out of its reach, on a virtual X server. Its first frame lands in
// build/<preset>/ui-screenshots/installed-program.png.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/DrawnShare.h"
#include "shell/Eventually.h"
#include "shell/ProgramPaths.h"
#include "shell/WindowIcon.h"
#include "shell/WindowProbe.h"
#include "support/AppBundle.h"
#include "support/Processes.h"
#include "support/Slurp.h"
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

const fs::path unshare = "/usr/bin/unshare";

// `cmake --install` writes the list of what it installed into the build
// tree. A test's install puts back the list it found there; the installs of
// tests side by side take turns (a lock on the build folder), so that none
// puts back the list of another.
class InstallTurn {
public:
    InstallTurn() : folder_(::open(TABLOOM_BINARY_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (folder_ >= 0) ::flock(folder_, LOCK_EX);
        if (fs::exists(manifest_)) kept_ = test::slurp(manifest_);
    }
    ~InstallTurn() {
        std::error_code error;
        if (kept_)
            std::ofstream(manifest_, std::ios::binary | std::ios::trunc) << *kept_;
        else
            fs::remove(manifest_, error);
        if (folder_ >= 0) ::close(folder_);
    }
    InstallTurn(const InstallTurn&) = delete;
    InstallTurn& operator=(const InstallTurn&) = delete;

private:
    const int folder_;
    const fs::path manifest_ = fs::path(TABLOOM_BINARY_DIR) / "install_manifest.txt";
    std::optional<std::string> kept_;
};

// Every file under `prefix`, relative to it.
std::set<std::string> filesUnder(const fs::path& prefix) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(prefix))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), prefix).string());
    return files;
}

// The printable runs of at least four bytes, as `strings` lists them.
std::vector<std::string> printableRuns(const std::string& bytes) {
    std::vector<std::string> runs;
    std::string run;
    for (const char c : bytes) {
        if (c >= 0x20 && c < 0x7f) {
            run += c;
            continue;
        }
        if (run.size() >= 4) runs.push_back(run);
        run.clear();
    }
    if (run.size() >= 4) runs.push_back(run);
    return runs;
}

// Whether a run names a folder of the machine that built it: this build's
// trees, or a tree like them elsewhere (an object that ccache made in
// another checkout carries that checkout's paths), by its folders under src/.
bool namesBuildFolder(const std::string& run) {
    if (run.find(TABLOOM_SOURCE_DIR) != std::string::npos || run.find(TABLOOM_BINARY_DIR) != std::string::npos)
        return true;
    static const std::vector<std::string> sourceFolders = [] {
        std::vector<std::string> folders;
        for (const auto& folder : fs::directory_iterator(fs::path(TABLOOM_SOURCE_DIR) / "src"))
            folders.push_back("/src/" + folder.path().filename().string());
        return folders;
    }();
    if (run.front() != '/') return false;
    return std::any_of(sourceFolders.begin(), sourceFolders.end(),
                       [&](const std::string& folder) { return run.find(folder) != std::string::npos; });
}

bool runsHere(const fs::path& file) {
    return (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

class InstalledProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(unshare) || std::system((unshare.string() + " --user --map-root-user --mount true").c_str()) != 0)
            GTEST_SKIP() << "no user namespaces: the build tree cannot be put out of the program's reach";
        home_ = root_.path() / "home";
        fs::create_directories(home_ / "run");
        fs::permissions(home_ / "run", fs::perms::owner_all);
    }

    // Installs into one folder and moves the whole prefix to another: the
    // installed program holds no path of the build, nor of its prefix.
    void install() {
        const fs::path staged = root_.path() / "staged";
        {
            const InstallTurn turn;
            test::SpawnedProgram cmake(TABLOOM_CMAKE_COMMAND, {"--install", TABLOOM_BINARY_DIR, "--prefix", staged.string()},
                                       {}, root_.path());
            ASSERT_EQ(cmake.wait(120s), 0) << cmake.output() << cmake.errors();
        }
        prefix_ = root_.path() / "moved" / "tabloom";
        fs::create_directories(prefix_.parent_path());
        fs::rename(staged, prefix_);
    }

    // Started as a user's fresh shell starts it. In a mount namespace of its
    // own, empty read-only folders cover the build and source trees: what the
    // program would read or write there fails.
    std::unique_ptr<test::SpawnedProgram> start(const std::vector<std::string>& arguments, const std::string& display) {
        const std::string script =
            "for tree in \"$1\" \"$2\"; do\n"
            "  if [ -d \"$tree\" ]; then mount -t tmpfs -o ro tmpfs \"$tree\" || exit 125; fi\n"
            "done\n"
            "cd \"$3\" && shift 3 && exec \"$@\"";
        std::vector<std::string> line{"--user", "--map-root-user", "--mount", "sh", "-c", script, "sh",
                                      TABLOOM_BINARY_DIR, TABLOOM_SOURCE_DIR, home_.string(),
                                      "/usr/bin/env", "-i", "PATH=/usr/local/bin:/usr/bin:/bin",
                                      "HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + (home_ / "run").string()};
        if (!display.empty()) line.push_back("DISPLAY=" + display);
        line.push_back((prefix_ / "bin" / "tabloom").string());
        line.insert(line.end(), arguments.begin(), arguments.end());
        return std::make_unique<test::SpawnedProgram>(unshare, line, test::Environment{}, root_.path());
    }

    test::TempDir root_;
    fs::path home_;
    fs::path prefix_;
};

TEST_F(InstalledProgram, IsLaidOutAsLinuxProgramsAreAndRunsFromItsPrefixAlone) {
    install();
    if (HasFatalFailure()) return;
    EXPECT_EQ(filesUnder(prefix_), (std::set<std::string>{"bin/tabloom",
                                                         "libexec/tabloom/tabloom_broadcast",
                                                         "share/tabloom/tabloom/Info.plist",
                                                         "share/tabloom/tabloom_broadcast/Info.plist",
                                                         "share/applications/tabloom.desktop",
                                                         "share/icons/hicolor/scalable/apps/tabloom.svg"}));
    EXPECT_TRUE(runsHere(prefix_ / "bin" / "tabloom"));
    EXPECT_TRUE(runsHere(prefix_ / "libexec" / "tabloom" / "tabloom_broadcast"));
    // The same files wherever they were built: no folder of the build
    // machine, not even in the debug information.
    for (const auto& file : filesUnder(prefix_)) {
        std::vector<std::string> held;
        for (const auto& run : printableRuns(test::slurp((prefix_ / file).string())))
            if (namesBuildFolder(run)) held.push_back(run);
        std::string listed;
        for (std::size_t i = 0; i < held.size() && i < 5; ++i) listed += "\n  " + held[i];
        EXPECT_TRUE(held.empty()) << file << " names a build folder " << held.size() << " times:" << listed;
    }
    // The entry is one a desktop's menu takes.
    test::SpawnedProgram validate("/usr/bin/desktop-file-validate",
                                  {(prefix_ / "share" / "applications" / "tabloom.desktop").string()}, {}, root_.path());
    EXPECT_EQ(validate.wait(30s), 0) << validate.output() << validate.errors();
    EXPECT_EQ(validate.output() + validate.errors(), "");

    const auto help = start({"--help"}, "");
    ASSERT_EQ(help->wait(30s), 0) << help->errors();
    EXPECT_NE(help->output().find("--screenshot"), std::string::npos) << help->output();
    EXPECT_NE(help->output().find("--server-url"), std::string::npos) << help->output();

    const test::XvfbServer server("800x900x24");
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    const fs::path shot = root_.path() / "first-frame.png";
    const auto app = start({"--screenshot", shot.string()}, server.display());
    ASSERT_EQ(app->wait(60s), 0) << app->errors();
    EXPECT_NE(app->output().find("first frame after"), std::string::npos) << app->output();
    const QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull()) << app->errors();
    EXPECT_GT(image.width(), 100);
    EXPECT_GT(test::drawnShare(image), 0.001) << "blank frame";
    // A ready build of the default skin opens at its sign-in: the installed
    // Info.plist was read (without one the build reads as not configured).
    EXPECT_NE(test::slurp(shot.string() + ".items").find("loginView"), std::string::npos)
        << test::slurp(shot.string() + ".items");
    fs::create_directories(test::screenshots);
    fs::copy_file(shot, test::screenshots / "installed-program.png", fs::copy_options::overwrite_existing);

    // What it keeps went to the clean home.
    EXPECT_TRUE(fs::is_directory(home_ / ".config" / "tabloom"));
}

// A signed-in user opens a game and presses record: the program starts the
// capture program installed with it, and the gateway gets the stream's session.
TEST_F(InstalledProgram, RecordingStartsTheInstalledCaptureProgram) {
    install();
    if (HasFatalFailure()) return;
    // Programs of tests side by side never share a loopback port.
    test::writeAppBundle(prefix_ / "share" / "tabloom" / "tabloom", {});
    const test::XvfbServer server("800x900x24");
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    if (test::xdotool("version >/dev/null") != 0) GTEST_SKIP() << "no xdotool";

    test::StandinProcess account{{"--service", "account", "--port", "0", "--scenario-json", R"({"verify_code":"246810"})"}};
    test::StandinProcess gateway{{"--service", "gateway", "--port", "0"}};
    ASSERT_NE(account.port, 0);
    ASSERT_NE(gateway.port, 0);
    ASSERT_TRUE(test::signInAtStandin("http://127.0.0.1:" + std::to_string(account.port), home_ / ".local" / "share"));

    const fs::path probes = root_.path() / "probes";
    fs::create_directories(probes);
    const auto app = start({"--probe", probes.string(), "--server-url", "ws://127.0.0.1:" + std::to_string(gateway.port),
                            "--x9-endpoint", "ws://127.0.0.1:" + std::to_string(account.port) + "/ws"},
                           server.display());
    test::Probe probe(*app, probes);
    ASSERT_TRUE(probe.ready()) << app->errors();
    auto items = test::takeSettled(probe, "home", "gameTile_holdem");
    ASSERT_TRUE(items.count("gameTile_holdem")) << app->errors();
    test::click(items.at("gameTile_holdem"));
    items = test::takeSettled(probe, "game", "gameRecord");
    ASSERT_TRUE(items.count("gameRecord")) << app->errors();
    test::click(items.at("gameRecord"));

    pid_t capture = 0;
    ASSERT_TRUE(test::eventually([&] {
        const auto children = test::runningChildren(app->pid(), prefix_ / "libexec" / "tabloom" / "tabloom_broadcast");
        if (children.size() == 1) capture = *children.begin();
        return capture != 0;
    }, 60s)) << app->errors();
    EXPECT_TRUE(test::runningChildren(app->pid(), TABLOOM_BROADCAST_PATH).empty());
    EXPECT_TRUE(gateway.sawLine("open ", 60s)) << app->errors();
    probe.take("recording");
    std::error_code error;
    fs::copy_file(probes / "recording.png", test::screenshots / "installed-program-recording.png",
                  fs::copy_options::overwrite_existing, error);
    // The window's icon comes with the program, not from the source tree.
    const std::uint32_t window = test::waitForWindowOf(server.display(), app->pid());
    ASSERT_NE(window, 0u);
    const auto icon = test::windowProperty(server.display(), window, "_NET_WM_ICON");
    ASSERT_TRUE(icon.has_value()) << "no window icon";
    const auto pictures = test::iconPictures(*icon);
    ASSERT_TRUE(pictures.has_value());
    for (const QImage& picture : *pictures) EXPECT_TRUE(test::looksLikeTheMark(picture)) << picture.width();

    app->signal(SIGTERM);
    EXPECT_TRUE(app->wait(20s).has_value());
    EXPECT_TRUE(test::hasEnded(capture));
}

}  // namespace
}  // namespace tabloom
