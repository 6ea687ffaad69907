// Signs in on the ZR sign-in screen of the real program under Xvfb, against
// the account stand-in: types the e-mail, sends the code, types the code the
// stand-in "mails" and signs in. Screenshots of each step land in
// build/<preset>/ui-screenshots.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/capture/X11ScreenSource.h"
#include "shell/ProgramPaths.h"
#include "support/AppBundle.h"
#include "support/SpawnedProgram.h"
#include "support/StandinProcess.h"
#include "support/TempDir.h"
#include "support/XWindows.h"
#include "support/XvfbServer.h"

// A namespace of its own: the folder's tests are compiled in batches.
namespace tabloom::zrsignintest {
namespace {

using namespace std::chrono_literals;

using test::program;
using test::screenshots;
const std::string email = "player@example.com";

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    int centerX() const { return static_cast<int>(x + width / 2); }
    int centerY() const { return static_cast<int>(y + height / 2); }
};

// objectName -> rectangle in the window, as the program wrote them beside its first frame.
std::map<std::string, Rect> readGeometry(const std::filesystem::path& file) {
    std::map<std::string, Rect> items;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        Rect rect;
        std::istringstream(line.substr(tab + 1)) >> rect.x >> rect.y >> rect.width >> rect.height;
        items[line.substr(0, tab)] = rect;
    }
    return items;
}

// Whether a pixel is the enabled primary button's blue.
bool isPrimaryBlue(QRgb pixel) {
    return qBlue(pixel) > 200 && qRed(pixel) < 80 && qGreen(pixel) > 85 && qGreen(pixel) < 145;
}

// The vertical middle of the primary-blue band in column `x` below `fromY`, if any.
std::optional<int> primaryBandMiddle(const QImage& image, int x, int fromY) {
    int first = -1, last = -1;
    for (int y = fromY; y < image.height(); ++y) {
        if (!isPrimaryBlue(image.pixel(x, y))) continue;
        if (first < 0) first = y;
        last = y;
    }
    if (first < 0 || last - first < 20) return std::nullopt;
    return (first + last) / 2;
}

class ZRSignIn : public ::testing::Test {
protected:
    void SetUp() override {
        if (xvfb.display().empty()) GTEST_SKIP() << "no Xvfb";
        if (!std::filesystem::exists("/usr/bin/xdotool")) GTEST_SKIP() << "no xdotool";
        ASSERT_NE(account.port, 0);
        test::writeAppBundle(home.path() / "bundle",
                             {{"TabloomEnvironmentReady", "YES"},
                              {"TabloomBrand", "zr"},
                              {"CFBundleDisplayName", "码上 ZR"},
                              {"TabloomX9Endpoint", "ws://127.0.0.1:" + std::to_string(account.port) + "/ws"}});
        std::filesystem::create_directories(home.path() / "run");
        std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
        std::filesystem::create_directories(screenshots);
        std::filesystem::create_directories(home.path() / "xdotool");
    }

    // The program on the virtual screen; no session bus, so the token goes to the file keychain under `home`.
    std::unique_ptr<test::SpawnedProgram> start(const std::vector<std::string>& arguments) {
        return std::make_unique<test::SpawnedProgram>(
            program, arguments,
            test::ownHomeEnvironment(home.path(), xvfb.display()),
            home.path());
    }

    // Runs xdotool on the virtual screen; its output.
    std::string xdotool(const std::vector<std::string>& arguments) {
        test::SpawnedProgram tool("/usr/bin/xdotool", arguments, {{"DISPLAY", xvfb.display()}}, home.path() / "xdotool");
        EXPECT_EQ(tool.wait(20s), 0) << arguments.front() << ": " << tool.errors();
        return tool.output();
    }

    QImage grabWindow() {
        std::string error;
        auto source = plat::X11ScreenSource::open(xvfb.display(), error);
        if (!source) {
            ADD_FAILURE() << error;
            return {};
        }
        const auto format = source->format();
        QImage screen(format->width, format->height, QImage::Format_RGB32);
        if (!source->capture(screen.bits(), static_cast<std::size_t>(screen.bytesPerLine()))) return {};
        return screen.copy(window.x, window.y, window.width, window.height);
    }

    // Grabs the window until `done` holds for it, or 20 s pass.
    QImage waitForWindow(const std::function<bool(const QImage&)>& done) {
        const auto limit = std::chrono::steady_clock::now() + 20s;
        QImage image = grabWindow();
        while (!done(image) && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(100ms);
            image = grabWindow();
        }
        return image;
    }

    void click(int x, int y) {
        xdotool({"mousemove", "--window", windowID, std::to_string(x), std::to_string(y), "click", "1"});
    }
    void type(const std::string& text) { xdotool({"type", "--delay", "30", text}); }

    void save(const QImage& image, const std::string& name) {
        EXPECT_TRUE(image.save(QString::fromStdString((screenshots / (name + ".png")).string())));
    }

    test::XvfbServer xvfb{"1024x1000x24"};
    test::TempDir home;
    test::StandinProcess account{{"--service", "account"}};
    std::string windowID;
    Rect window;
};

TEST_F(ZRSignIn, SignsInWithTheCodeTheServiceMailed) {
    // Where the controls are: the first frame of a run of its own, whose layout the next run repeats.
    const auto first = screenshots / "zr-sign-in.png";
    {
        auto shot = start({"--screenshot", first.string()});
        ASSERT_EQ(shot->wait(60s), 0) << shot->errors();
    }
    const auto items = readGeometry(first.string() + ".geometry");
    for (const char* name : {"zrLoginEmail", "zrLoginCode", "zrLoginSend", "zrLoginSubmit"})
        ASSERT_TRUE(items.count(name)) << name << " is not on screen";

    auto app = start({});
    const std::uint32_t shown = test::waitForWindowOf(xvfb.display(), app->pid());
    ASSERT_NE(shown, 0u) << "no window shown";
    windowID = std::to_string(shown);
    std::istringstream shape(xdotool({"getwindowgeometry", "--shell", windowID}));
    for (std::string line; std::getline(shape, line);) {
        const auto value = [&] { return std::stod(line.substr(line.find('=') + 1)); };
        if (line.rfind("X=", 0) == 0) window.x = value();
        if (line.rfind("Y=", 0) == 0) window.y = value();
        if (line.rfind("WIDTH=", 0) == 0) window.width = value();
        if (line.rfind("HEIGHT=", 0) == 0) window.height = value();
    }
    ASSERT_GT(window.width, 0);
    xdotool({"windowfocus", "--sync", windowID});
    const Rect emailField = items.at("zrLoginEmail"), codeField = items.at("zrLoginCode");
    const Rect send = items.at("zrLoginSend");
    const int middle = static_cast<int>(window.width / 2);

    click(emailField.centerX(), emailField.centerY());
    type(email);
    click(send.centerX(), send.centerY());
    ASSERT_TRUE(account.sawLine("verify_code " + email + " ")) << "no code was mailed";
    std::string code;
    for (const auto& line : account.lines())
        if (line.rfind("verify_code " + email + " ", 0) == 0) code = line.substr(line.rfind(' ') + 1);
    ASSERT_FALSE(code.empty());

    click(codeField.centerX(), codeField.centerY());
    type(code);
    // The sign-in button turns blue once a code was mailed and one is typed;
    // the note above it has moved it down.
    const int below = static_cast<int>(codeField.y + codeField.height);
    const QImage ready = waitForWindow([&](const QImage& image) { return primaryBandMiddle(image, middle, below).has_value(); });
    save(ready, "zr-sign-in-code-sent");
    const auto loginY = primaryBandMiddle(ready, middle, below);
    ASSERT_TRUE(loginY) << "the sign-in button never became enabled";

    click(middle, *loginY);
    // Signed in: the root has replaced the whole sign-in screen, the e-mail field's outline included.
    const QPoint outline(static_cast<int>(emailField.x), emailField.centerY());
    const QImage signedIn = waitForWindow([&](const QImage& image) { return image.pixel(outline) != ready.pixel(outline); });
    save(signedIn, "zr-signed-in");
    app.reset();

    // The token was kept: a new start goes straight past the sign-in screen.
    const auto again = screenshots / "zr-signed-in-restart.png";
    {
        auto shot = start({"--screenshot", again.string()});
        ASSERT_EQ(shot->wait(60s), 0) << shot->errors();
    }
    const auto after = readGeometry(again.string() + ".geometry");
    EXPECT_FALSE(after.count("zrLoginView")) << "still on the sign-in screen";
    EXPECT_TRUE(after.count("pipSource"));
}

}  // namespace
}  // namespace tabloom::zrsignintest
