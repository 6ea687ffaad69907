/*
 * Runs the real program once per ScreenCase, each time with its own Info.plist bundle under a
 * temporary home, on Qt's offscreen platform with --screenshot. Each run must exit 0 within 60 s
 * and print "first frame after". The PNG it writes must not be blank. The sidecar file
 * "<shot>.items", parsed by readItems, must name every expected item, with the expected text where
 * one is given, and none of the absent ones.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "shell/ProgramPaths.h"
#include "shell/DrawnShare.h"
#include "ui/common/LineBreaks.h"
#include "support/AppBundle.h"
#include "support/Slurp.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

using test::drawnShare;
using test::program;
using test::screenshots;

using test::slurp;

// objectName -> text, as read, of every visible named item of the first frame.
std::map<std::string, std::string> readItems(const std::filesystem::path& file) {
    // Each line is "objectName<TAB>text", and its text goes through LineBreaks::plain before it is
    // stored; a name seen twice keeps its later text.
    std::map<std::string, std::string> items;
    std::istringstream lines(slurp(file));
    std::string line;
    while (std::getline(lines, line)) {
        const auto tab = line.find('\t');
        // A line with no tab gives npos, so the whole line becomes the name with empty text; for
        // example "loginView" maps to "".
        items[line.substr(0, tab)] = tab == std::string::npos ? "" : LineBreaks::plain(line.substr(tab + 1));
    }
    return items;
}

// expectedItems maps a name to its wanted text, where "" means presence only; absentItems lists
// names that must not be read at all.
struct ScreenCase {
    const char* name;
    std::map<std::string, std::string> bundle;
    std::map<std::string, std::string> expectedItems;
    std::vector<std::string> absentItems;
};

// Lets gtest print a failing case by its name instead of as the struct's raw bytes.
void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

class FirstScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(FirstScreen, TheProgramShowsTheScreenOfItsBuild) {
    const ScreenCase& c = GetParam();
    test::TempDir home;
    test::writeAppBundle(home.path() / "bundle", c.bundle);
    std::filesystem::create_directories(screenshots);
    const auto shot = screenshots / (std::string(c.name) + ".png");
    // Removes the previous run's screenshot, so that a stale file cannot satisfy the image checks
    // when this run writes none.
    std::filesystem::remove(shot);
    std::filesystem::create_directories(home.path() / "run");
    // XDG_RUNTIME_DIR must be owned by the user with mode 0700, so the folder is created and
    // narrowed before the program starts.
    std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);

    test::SpawnedProgram app(program, {"--screenshot", shot.string()},
                           {{"TABLOOM_BUNDLE_DIR", (home.path() / "bundle").string()},
                            {"QT_QPA_PLATFORM", "offscreen"},
                            {"XDG_RUNTIME_DIR", (home.path() / "run").string()},
                            {"XDG_DATA_HOME", (home.path() / "data").string()},
                            {"XDG_CONFIG_HOME", (home.path() / "config").string()}},
                           home.path());
    // wait yields nullopt on timeout, so this assertion fails both for a nonzero exit and for a
    // run still going after 60 s.
    ASSERT_EQ(app.wait(60s), 0) << app.errors();
    EXPECT_NE(app.output().find("first frame after"), std::string::npos);

    const QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 100);
    EXPECT_GT(drawnShare(image), 0.001) << "blank frame " << shot;

    // The program writes the item list beside the screenshot, at the same path plus ".items".
    const auto items = readItems(shot.string() + ".items");
    for (const auto& [name, text] : c.expectedItems) {
        // ASSERT ends the test at the first missing name, so the at() call below never throws.
        ASSERT_TRUE(items.count(name)) << name << " is not on screen";
        if (!text.empty()) {
            EXPECT_EQ(items.at(name), text) << name;
        }
    }
    for (const auto& name : c.absentItems) EXPECT_FALSE(items.count(name)) << name << " is on screen";
}

const std::string notice = "当前环境地址未配置，暂不支持登录和录屏。";

// The last argument names each instantiation after ScreenCase::name, which is why every name is an
// identifier made of letters and underscores. Both not-configured cases list pipSource as absent,
// while all three ready cases expect it.
INSTANTIATE_TEST_SUITE_P(
    Builds, FirstScreen,
    ::testing::Values(
        ScreenCase{"not_configured_default",
             {{"TabloomEnvironmentReady", "yes"}, {"TabloomBrand", "qv"}, {"CFBundleDisplayName", "码上 Tabloom"}},
             {{"notConfiguredView", ""},
              {"notConfiguredSymbol", ""},
              {"notConfiguredTitle", "码上 Tabloom"},
              {"notConfiguredMessage", notice},
              {"notConfiguredVersion", "版本 v1.0.0(1)"}},
             {"pipSource"}},
        ScreenCase{"not_configured_zr",
             {{"TabloomEnvironmentReady", " YES"}, {"TabloomBrand", "zr"}},
             {{"zrUnavailableView", ""},
              {"zrUnavailableSymbol", ""},
              {"zrUnavailableTitle", "Tabloom"},
              {"zrUnavailableMessage", notice},
              {"zrUnavailableVersion", "版本 1.0.0（1）"}},
             {"pipSource"}},
        ScreenCase{"ready_default_sign_in", {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", ""}},
             {{"loginView", ""}, {"loginSubmit", "登录"}, {"pipSource", ""}}},
        ScreenCase{"ready_qv_sign_in", {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", "qv"}},
             {{"qvLoginView", ""}, {"qvHeroTitle", "Lumaro"}, {"qvLoginSubmit", "登录"}, {"pipSource", ""}}},
        ScreenCase{"ready_zr_sign_in", {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", "zr"}},
             {{"zrLoginView", ""},
              {"zrLoginSubmit", "登录"},
              {"zrLoginSend", "发送验证码"},
              {"zrLoginHint", "请先点「发送验证码」，收到邮件后再填写登录"},
              {"pipSource", ""}},
             {"zrLoginNote", "zrLoginExpiredBanner"}}),
    [](const ::testing::TestParamInfo<ScreenCase>& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace tabloom
