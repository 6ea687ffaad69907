// Every page of each skin, drawn on OpenGL and on Qt Quick's software path
// (QT_QUICK_BACKEND=software), read back from the X server by another
// client: each named item of a page is there on both paths, in the same
// place, and drawn alike (a fill, a picture, a row of text that one path
// leaves out shows as a lack of contrast in its place). One start of the
// real program per skin, scale and path, signing in through the form and
// walking the pages. Screens land in build/<preset>/ui-screenshots/drawing-paths.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/Eventually.h"
#include "shell/ProgramPaths.h"
#include "shell/WindowProbe.h"
#include "support/AppBundle.h"
#include "support/DrawnFrame.h"
#include "support/SpawnedProgram.h"
#include "support/StandinProcess.h"
#include "support/TempDir.h"
#include "support/XWindows.h"
#include "support/XcbConnection.h"
#include "support/XvfbServer.h"

// A namespace of its own: the folder's tests are compiled as one unit.
namespace tabloom::drawingpathstest {
namespace {

using namespace std::chrono_literals;
using test::Item;
using test::Items;

const std::string email = "player@example.com";
// The window's width in points and its height in pixels: tall enough that
// most pages show whole.
constexpr int windowWidth = 430;
constexpr int windowHeight = 1400;

// A page as the program drew it and the X server shows it.
struct Page {
    std::string name;
    Items items;
    // The whole screen, read by another client; the window lies at `window`.
    QImage screen;
    QRect window;
};

// One start of the program in a skin, on one drawing path, under an X
// server and an account stand-in of its own.
class Walk {
public:
    // `scale` as QT_SCALE_FACTOR sets it.
    Walk(const std::string& brand, bool software, int scale, const std::filesystem::path& shots)
        : shots_(shots), scale_(scale) {
        // Wide enough that the floating window, at the screen's right edge, leaves the window alone.
        xvfb_ = std::make_unique<test::XvfbServer>("1800x1500x24");
        if (xvfb_->display().empty()) return;
        ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
        hasXdotool_ = test::xdotool("version >/dev/null") == 0;
        if (!hasXdotool_ || account_.port == 0) return;
        const std::string accountBase = "127.0.0.1:" + std::to_string(account_.port);
        test::writeAppBundle(home_.path() / "bundle", {{"TabloomEnvironmentReady", "YES"},
                                                       {"TabloomBrand", brand},
                                                       {"TabloomX9Endpoint", "ws://" + accountBase + "/ws"},
                                                       // Where the open platforms are read.
                                                       {"TabloomDefaultServerURL", "ws://" + accountBase},
                                                       {"TabloomPineappleServerURL", "ws://" + accountBase},
                                                       {"TabloomOpenPlatforms", "wpk,aa,ypk,hh,jj,majsoul"}});
        std::filesystem::remove_all(shots_);
        std::filesystem::create_directories(shots_);
        std::filesystem::create_directories(home_.path() / "run");
        std::filesystem::permissions(home_.path() / "run", std::filesystem::perms::owner_all);
        test::Environment environment = test::ownHomeEnvironment(home_.path(), xvfb_->display());
        for (const char* name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND", "QT_XCB_GL_INTEGRATION",
                                 "LIBGL_ALWAYS_SOFTWARE", "QT_SCALE_FACTOR"})
            environment[name] = std::nullopt;
        if (software) environment["QT_QUICK_BACKEND"] = "software";
        if (scale != 1) environment["QT_SCALE_FACTOR"] = std::to_string(scale);
        app_ = std::make_unique<test::SpawnedProgram>(test::program, std::vector<std::string>{"--probe", shots_.string()},
                                                      environment, home_.path());
        probe_ = std::make_unique<test::Probe>(*app_, shots_);
        if (!probe_->ready()) return;
        window_ = test::waitForWindowOf(xvfb_->display(), app_->pid(), 60s);
        if (window_ == 0) return;
        // The window's own size answer holds it within the desktop; no window manager here.
        if (test::xdotool("windowsize " + std::to_string(window_) + " " + std::to_string(windowWidth * scale) + " " +
                          std::to_string(windowHeight)) != 0)
            return;
        ready_ = true;
    }

    // What the machine lacks to walk: an X server or xdotool.
    std::string lacking() const {
        if (xvfb_->display().empty()) return "no Xvfb";
        return hasXdotool_ ? "" : "no xdotool";
    }
    // Why the walk could not start, or "" once it has.
    std::string failure() const {
        if (ready_) return "";
        if (account_.port == 0) return "no account stand-in";
        return "the program did not show its window: " + (app_ ? app_->errors() : std::string());
    }
    std::string errors() const { return app_ ? app_->errors() : ""; }

    // Once `name` (with `text`, if given) is on the page and the page, drawn
    // at the window's size, stands still: the page is kept as `page`.
    void take(const std::string& page, const std::string& name, const std::string& text = "") {
        QImage frame;
        items_ = test::takeStill(
            [&] { return probe_->take(page); },
            [&](const Items& items) {
                frame = QImage(QString::fromStdString((shots_ / (page + ".png")).string()));
                const auto found = items.find(name);
                return frame.width() == windowWidth * scale_ && frame.height() == windowHeight && found != items.end() &&
                       (text.empty() || found->second.text == text);
            });
        ASSERT_TRUE(items_.count(name)) << name << " is not on the page " << page << ": " << errors();
        // The probe places items in points, the screen has pixels.
        for (auto& [itemName, item] : items_) {
            item.x *= scale_;
            item.y *= scale_;
            item.width *= scale_;
            item.height *= scale_;
        }
        // What another client reads: the frame the program drew at that step.
        const test::XcbConnection other(xvfb_->display());
        ASSERT_TRUE(other.ok());
        Page kept{page, items_, {}, {}};
        double differing = 1;
        test::eventually([&] {
            kept.screen = test::screenImage(other);
            kept.window = QRect(test::originOf(other, window_), frame.size());
            differing = test::differingShare(kept.screen, kept.window.topLeft(), frame);
            return differing < 0.005;
        });
        kept.screen.copy(kept.window).save(QString::fromStdString((shots_ / ("screen-" + page + ".png")).string()));
        ASSERT_LT(differing, 0.005) << "the screen shows another picture than the frame of " << page;
        pages.push_back(std::move(kept));
    }

    void click(const std::string& name) {
        ASSERT_TRUE(items_.count(name)) << name << " is not on the page: " << errors();
        test::click(items_.at(name));
    }
    void type(const std::string& field, const std::string& text) {
        ASSERT_NO_FATAL_FAILURE(click(field));
        ASSERT_EQ(test::xdotool("type --delay 30 '" + text + "'"), 0);
    }
    void key(const std::string& name) { ASSERT_EQ(test::xdotool("key " + name), 0); }

    // Signs in through the form whose fields are named so; the stand-in
    // mails a fixed code. The page with the code asked for is kept.
    void signIn(const std::string& field, const std::string& send, const std::string& codeField,
                const std::string& submit) {
        ASSERT_NO_FATAL_FAILURE(type(field, email));
        ASSERT_NO_FATAL_FAILURE(click(send));
        ASSERT_TRUE(account_.sawLine("verify_code " + email + " ", 30s)) << "no code was mailed: " << errors();
        ASSERT_NO_FATAL_FAILURE(take("sign-in-code", codeField));
        ASSERT_NO_FATAL_FAILURE(type(codeField, "246810"));
        ASSERT_NO_FATAL_FAILURE(click(submit));
    }

    std::vector<Page> pages;

private:
    std::filesystem::path shots_;
    int scale_ = 1;
    test::TempDir home_;
    test::StandinProcess account_{
        {"--service", "account", "--port", "0", "--scenario-json",
         R"({"verify_code":"246810","gas":1000,"open_platforms":["wpk","aa","ypk","hh","jj","majsoul"]})"}};
    std::unique_ptr<test::XvfbServer> xvfb_;
    std::unique_ptr<test::SpawnedProgram> app_;
    std::unique_ptr<test::Probe> probe_;
    std::uint32_t window_ = 0;
    bool hasXdotool_ = false;
    bool ready_ = false;
    Items items_;
};

// The pages of the default skin: sign-in, home and each game's page.
void walkDefault(Walk& walk) {
    ASSERT_NO_FATAL_FAILURE(walk.take("sign-in", "loginSubmit"));
    ASSERT_NO_FATAL_FAILURE(walk.signIn("loginEmail", "loginSendCode", "loginCode", "loginSubmit"));
    ASSERT_NO_FATAL_FAILURE(walk.take("home", "gameTile_mahjong"));
    for (const std::string game : {"holdem", "pineapple", "ddz", "mahjong"}) {
        ASSERT_NO_FATAL_FAILURE(walk.click("gameTile_" + game));
        ASSERT_NO_FATAL_FAILURE(walk.take("game-" + game, "gameRecord"));
        ASSERT_NO_FATAL_FAILURE(walk.click("gameBack"));
        ASSERT_NO_FATAL_FAILURE(walk.take("home-again", "gameTile_mahjong"));
        walk.pages.pop_back();
    }
}

// The pages of the ZR skin: sign-in, the lobby, the account and report
// pages, each game's page and the example sheet.
void walkZR(Walk& walk) {
    ASSERT_NO_FATAL_FAILURE(walk.take("sign-in", "zrLoginSubmit"));
    ASSERT_NO_FATAL_FAILURE(walk.signIn("zrLoginEmail", "zrLoginSend", "zrLoginCode", "zrLoginSubmit"));
    ASSERT_NO_FATAL_FAILURE(walk.take("lobby", "zrAccountChipText", "算力 1,000"));
    ASSERT_NO_FATAL_FAILURE(walk.click("zrAccountChip"));
    ASSERT_NO_FATAL_FAILURE(walk.take("account", "zrSignOut"));
    ASSERT_NO_FATAL_FAILURE(walk.click("zrNavigationBack"));
    ASSERT_NO_FATAL_FAILURE(walk.take("lobby-again", "zrReportRow"));
    walk.pages.pop_back();
    ASSERT_NO_FATAL_FAILURE(walk.click("zrReportRow"));
    ASSERT_NO_FATAL_FAILURE(walk.take("report", "zrReportSubmit"));
    ASSERT_NO_FATAL_FAILURE(walk.click("zrNavigationBack"));
    for (const std::string game : {"holdem", "pineapple", "ddz", "mahjong"}) {
        ASSERT_NO_FATAL_FAILURE(walk.take("lobby-again", "zrGame_" + game));
        walk.pages.pop_back();
        ASSERT_NO_FATAL_FAILURE(walk.click("zrGame_" + game));
        ASSERT_NO_FATAL_FAILURE(walk.take("game-" + game, "zrGamePageView"));
        ASSERT_NO_FATAL_FAILURE(walk.click("zrNavigationBack"));
    }
}

// The pages of the QV skin: sign-in, home, its guide and account sheet, the session page.
void walkQV(Walk& walk) {
    ASSERT_NO_FATAL_FAILURE(walk.take("sign-in", "qvLoginSubmit"));
    ASSERT_NO_FATAL_FAILURE(walk.signIn("qvLoginEmail", "qvLoginSendCode", "qvLoginCode", "qvLoginSubmit"));
    ASSERT_NO_FATAL_FAILURE(walk.take("home", "qvHHRow"));
    ASSERT_NO_FATAL_FAILURE(walk.click("qvGuideButton"));
    ASSERT_NO_FATAL_FAILURE(walk.take("guide", "qvAlertButton"));
    ASSERT_NO_FATAL_FAILURE(walk.click("qvAlertButton"));
    ASSERT_NO_FATAL_FAILURE(walk.take("home-again", "qvNavigationTrailing"));
    walk.pages.pop_back();
    ASSERT_NO_FATAL_FAILURE(walk.click("qvNavigationTrailing"));
    ASSERT_NO_FATAL_FAILURE(walk.take("account", "qvSignOut"));
    ASSERT_NO_FATAL_FAILURE(walk.key("Escape"));
    ASSERT_NO_FATAL_FAILURE(walk.take("home-again", "qvHHRow"));
    walk.pages.pop_back();
    ASSERT_NO_FATAL_FAILURE(walk.click("qvHHRow"));
    ASSERT_NO_FATAL_FAILURE(walk.take("session", "qvRecordButton"));
}

struct Skin {
    std::string name;
    std::string brand;
    std::function<void(Walk&)> walk;
    int scale = 1;
};

void PrintTo(const Skin& skin, std::ostream* out) { *out << skin.name; }

// How an item looks in a screen: the colour most of it shows (its fill, or
// what it stands on: each channel's median, which a gradient's spread or a
// text's edges do not move) and how far its pixels lie from that colour on
// average (its text, symbols, outline and picture), in the channel that
// differs most.
struct Look {
    QRgb colour = 0;
    double detail = 0;
    // The share of pixels of about that colour: low where text fills the item.
    double plain = 0;
};

int distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

Look lookOf(const QImage& screen, const QRect& rect) {
    std::array<std::array<long, 256>, 3> counts{};
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb pixel = screen.pixel(x, y);
            ++counts[0][qRed(pixel)];
            ++counts[1][qGreen(pixel)];
            ++counts[2][qBlue(pixel)];
        }
    const long half = long(rect.width()) * rect.height() / 2;
    std::array<int, 3> median{};
    for (int channel = 0; channel < 3; ++channel)
        for (long seen = 0; seen + counts[channel][median[channel]] <= half; ++median[channel])
            seen += counts[channel][median[channel]];
    Look look{qRgb(median[0], median[1], median[2]), 0, 0};
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const int off = distance(screen.pixel(x, y), look.colour);
            look.detail += off;
            look.plain += off <= 16;
        }
    look.detail /= double(rect.width()) * rect.height();
    look.plain /= double(rect.width()) * rect.height();
    return look;
}

QString named(QRgb colour) { return QColor(colour).name(); }

QRect rectOf(const Item& item) { return QRect(item.x - item.width / 2, item.y - item.height / 2, item.width, item.height); }

// What differs between the two paths' page: items on one only, placed
// otherwise, or drawn with less on one of them. Empty when alike.
std::string differences(const Page& openGL, const Page& software) {
    std::ostringstream out;
    for (const auto& [name, item] : openGL.items)
        if (!software.items.count(name)) out << "\n  " << name << " only on OpenGL";
    for (const auto& [name, item] : software.items)
        if (!openGL.items.count(name)) out << "\n  " << name << " only in software";
    for (const auto& [name, item] : openGL.items) {
        const auto other = software.items.find(name);
        if (other == software.items.end()) continue;
        const QRect rect = rectOf(item);
        if ((rect.topLeft() - rectOf(other->second).topLeft()).manhattanLength() > 2 ||
            std::abs(item.width - other->second.width) > 2 || std::abs(item.height - other->second.height) > 2) {
            out << "\n  " << name << " placed otherwise";
            continue;
        }
        // Only what the window shows of it, and only what shows enough to judge.
        const QRect shown = rect & openGL.window & software.window;
        // A small item (a symbol, a short title) weighs glyphs drawn a little
        // otherwise too much: the item around it judges it.
        if (shown.width() * shown.height() < 1000 || shown.width() * shown.height() * 2 < rect.width() * rect.height())
            continue;
        const Look drawnGL = lookOf(openGL.screen, shown);
        const Look drawnSoftware = lookOf(software.screen, shown);
        // Text drawn a little otherwise changes the detail by a few percent;
        // a fill, a picture or a row left out changes the colour or most of it.
        const double more = std::max(drawnGL.detail, drawnSoftware.detail);
        // Where text, a picture or a shadow fills much of the item, glyphs
        // drawn a little otherwise or a glow move its colour: the colour
        // counts where most of the item shows it on both paths.
        const bool filled = std::min(drawnGL.plain, drawnSoftware.plain) >= 0.5;
        const double less = std::min(drawnGL.detail, drawnSoftware.detail);
        if ((filled && distance(drawnGL.colour, drawnSoftware.colour) > 12) || (less < 0.6 * more && more - less > 2))
            out << "\n  " << name << " drawn otherwise: " << named(drawnGL.colour).toStdString() << " with detail "
                << drawnGL.detail << " on OpenGL, " << named(drawnSoftware.colour).toStdString() << " with detail "
                << drawnSoftware.detail << " in software, at " << shown.x() << "," << shown.y() << " "
                << shown.width() << "x" << shown.height();
    }
    return out.str();
}

class DrawingPaths : public ::testing::TestWithParam<Skin> {};

TEST_P(DrawingPaths, EveryItemOfEveryPageIsDrawnOnBothPaths) {
    const std::filesystem::path shots = test::screenshots / "drawing-paths" / GetParam().name;
    std::map<std::string, std::vector<Page>> walks;
    for (const bool software : {false, true}) {
        const std::string path = software ? "software" : "opengl";
        Walk walk(GetParam().brand, software, GetParam().scale, shots / path);
        if (!walk.lacking().empty()) GTEST_SKIP() << walk.lacking();
        ASSERT_EQ(walk.failure(), "");
        GetParam().walk(walk);
        ASSERT_FALSE(HasFatalFailure()) << "on " << path;
        EXPECT_EQ(walk.errors().find("qrc:/qt/qml/Tabloom/"), std::string::npos) << "QML warnings:\n" << walk.errors();
        walks[path] = std::move(walk.pages);
    }
    const auto& openGL = walks["opengl"];
    const auto& software = walks["software"];
    ASSERT_EQ(openGL.size(), software.size());
    for (std::size_t page = 0; page < openGL.size(); ++page) {
        ASSERT_EQ(openGL[page].name, software[page].name);
        EXPECT_EQ(differences(openGL[page], software[page]), "") << "the page " << openGL[page].name;
    }
}

INSTANTIATE_TEST_SUITE_P(Skins, DrawingPaths,
                         ::testing::Values(Skin{"default", "", walkDefault}, Skin{"zr", "zr", walkZR},
                                           Skin{"qv", "qv", walkQV},
                                           // The skins whose looks differ most between the two paths.
                                           Skin{"zr_scale2", "zr", walkZR, 2}, Skin{"qv_scale2", "qv", walkQV, 2}),
                         [](const ::testing::TestParamInfo<Skin>& run) { return run.param.name; });

}  // namespace
}  // namespace tabloom::drawingpathstest
