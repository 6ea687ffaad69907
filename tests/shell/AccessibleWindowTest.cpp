// What a screen reader finds of the real program under Xvfb, read over a
// private accessibility bus (at-spi2-core) with pyatspi: the main window as
// a named, active, showing frame where the window is, its activation, and
// the controls of each skin's sign-in and home pages with a name, a role
// and one press action; pressing the send button through its action asks
// the account stand-in for a code. The floating window is a frame that says
// its text. The keyboard alone walks the home page and a game's page with
// Tab, each control named as it gets the keyboard and ringed on the screen.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "shell/Eventually.h"
#include "shell/ProgramPaths.h"
#include "support/AppBundle.h"
#include "support/ChildProcess.h"
#include "support/SpawnedProgram.h"
#include "support/StandinProcess.h"
#include "support/StandinSignIn.h"
#include "support/TempDir.h"
#include "support/DrawnFrame.h"
#include "support/XWindows.h"
#include "support/XcbConnection.h"
#include "support/XvfbServer.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::filesystem::path reader = std::filesystem::path(TABLOOM_SOURCE_DIR) / "tests" / "shell" / "atspi_reader.py";
const std::filesystem::path busLauncher = "/usr/libexec/at-spi-bus-launcher";
const std::string title = "Tabloom 读屏";
const std::string email = "player@example.com";

// A control as a screen reader lists it.
struct Control {
    std::string role;
    std::string name;
    std::string action;
};

// Every control a sighted user can use on the sign-in page of a skin, and
// signed in, on its home page; and what Tab must reach there in turn.
struct Skin {
    std::string brand;
    std::vector<Control> controls;
    std::string emailField;
    std::string sendButton;
    std::vector<Control> homeControls;
    std::vector<std::string> tabOrder;
    // A game on the home page, entered with Enter; its page has a back button.
    std::string game;
    // The focus ring's colour.
    std::string ring;
};

void PrintTo(const Skin& skin, std::ostream* out) { *out << (skin.brand.empty() ? "default" : skin.brand); }

const std::vector<Skin> skins = {
    {"",
     {{"text", "邮箱", "SetFocus"},
      {"text", "验证码", "SetFocus"},
      {"push button", "发送验证码", "Press"},
      {"push button", "登录", "Press"}},
     "邮箱",
     "发送验证码",
     {{"push button", "退出登录", "Press"},
      {"push button", "复制邮箱", "Press"},
      {"push button", "继续上次 德州扑克 WePoker,进入平台页", "Press"},
      {"push button", "开始录屏", "Press"},
      {"push button", "游戏 德州扑克,WePoker、AaPoker,上次使用", "Press"},
      {"push button", "游戏 大菠萝,鱼扑克、HH 菠萝", "Press"},
      {"push button", "游戏 斗地主,JJ 斗地主", "Press"},
      {"push button", "游戏 麻将,雀魂", "Press"},
      {"link", "support.tabloom.invalid", "Press"},
      {"text", "请描述问题、出现过程和大概时间", "SetFocus"},
      {"push button", "上报日志", "Press"}},
     {"复制邮箱", "退出登录", "继续上次 德州扑克 WePoker,进入平台页", "开始录屏", "游戏 德州扑克,WePoker、AaPoker,上次使用",
      "游戏 大菠萝,鱼扑克、HH 菠萝", "游戏 斗地主,JJ 斗地主", "游戏 麻将,雀魂", "support.tabloom.invalid",
      "请描述问题、出现过程和大概时间"},
     "游戏 德州扑克,WePoker、AaPoker,上次使用",
     "#c9a472"},
    {"qv",
     {{"text", "邮箱地址", "SetFocus"},
      {"text", "验证码", "SetFocus"},
      {"push button", "获取验证码", "Press"},
      {"push button", "登录", "Press"}},
     "邮箱地址",
     "获取验证码",
     {{"push button", "我的账号", "Press"},
      {"push button", "进入 HHPoker  →", "Press"},
      {"push button", "HHPoker HH 菠萝", "Press"},
      {"push button", "首次使用指南", "Press"}},
     {"我的账号", "进入 HHPoker  →", "HHPoker HH 菠萝", "首次使用指南"},
     "进入 HHPoker  →",
     "#522e66"},
    {"zr",
     {{"text", "邮箱", "SetFocus"},
      {"text", "验证码", "SetFocus"},
      {"push button", "发送验证码", "Press"},
      {"push button", "登录", "Press"}},
     "邮箱",
     "发送验证码",
     {{"push button", "账号与算力，算力 1000", "Press"},
      {"push button", "继续上次 德州扑克 WePoker，进入平台页", "Press"},
      {"push button", "开始录屏", "Press"},
      {"push button", "游戏 德州扑克，WePoker、AaPoker，上次使用", "Press"},
      {"push button", "游戏 大菠萝，鱼扑克、HH 菠萝", "Press"},
      {"push button", "游戏 斗地主，JJ 斗地主", "Press"},
      {"push button", "游戏 麻将，雀魂", "Press"},
      {"push button", "日志上报", "Press"}},
     {"账号与算力，算力 1000", "继续上次 德州扑克 WePoker，进入平台页", "开始录屏", "游戏 德州扑克，WePoker、AaPoker，上次使用",
      "游戏 大菠萝，鱼扑克、HH 菠萝", "游戏 斗地主，JJ 斗地主", "游戏 麻将，雀魂", "日志上报"},
     "游戏 德州扑克，WePoker、AaPoker，上次使用",
     "#5bd8f6"},
};

bool has(const json& list, const std::string& value) {
    for (const auto& item : list)
        if (item == value) return true;
    return false;
}

void eachNode(const json& node, const std::function<void(const json&)>& visit) {
    visit(node);
    for (const auto& child : node["children"]) eachNode(child, visit);
}

// Roles a user acts on; each needs a name to be found by.
bool isControl(const std::string& role) {
    return role == "push button" || role == "text" || role == "check box" || role == "radio button" ||
           role == "link" || role == "button with menu" || role == "entry" || role == "password text";
}

// Every control a reader finds on screen has a name and does what a click
// does: a press for a button, the keyboard for a field.
void expectEveryControlUsable(const json& frame) {
    eachNode(frame, [&](const json& node) {
        if (!isControl(node["role"]) || !has(node["states"], "showing")) return;
        EXPECT_NE(node["name"], "") << "a " << node["role"] << " without a name";
        if (node["role"] == "text") {
            EXPECT_TRUE(has(node["actions"], "SetFocus")) << node["name"];
            return;
        }
        // One press, which does what a click does (pressed in the tests below).
        const auto presses = std::count(node["actions"].begin(), node["actions"].end(), json("Press"));
        EXPECT_EQ(presses, 1) << node["role"] << " [" << node["name"] << "]: " << node["actions"];
    });
}

// The share of the outline just outside `extents` (x, y, width, height on
// the screen) that `screen` shows in `tint`, the focus ring's colour: the
// middle third of each side is looked at (the corners are rounded), where
// the ring's 2 px lie 1 to 3 px out.
double ringShare(const QImage& screen, const json& extents, QColor tint) {
    const int x = extents[0], y = extents[1], w = extents[2], h = extents[3];
    long compared = 0;
    long ringed = 0;
    const auto near = [&](int px, int py) {
        const QPoint at(px, py);
        if (!screen.valid(at)) return false;
        const QRgb c = screen.pixel(at);
        return std::abs(qRed(c) - tint.red()) + std::abs(qGreen(c) - tint.green()) + std::abs(qBlue(c) - tint.blue()) < 90;
    };
    const auto look = [&](QPoint a, QPoint b) {
        if (!screen.valid(a) && !screen.valid(b)) return;
        ++compared;
        ringed += near(a.x(), a.y()) || near(b.x(), b.y());
    };
    for (int px = x + w / 3; px < x + w - w / 3; ++px) {
        look({px, y - 2}, {px, y - 3});
        look({px, y + h + 1}, {px, y + h + 2});
    }
    for (int py = y + h / 3; py < y + h - h / 3; ++py) {
        look({x - 2, py}, {x - 3, py});
        look({x + w + 1, py}, {x + w + 2, py});
    }
    return compared == 0 ? 0.0 : double(ringed) / double(compared);
}

std::string described(const json& node) {
    return node.is_null() ? std::string("nothing") : node["role"].get<std::string>() + " [" + node["name"].get<std::string>() + "]";
}

class AccessibleWindow : public ::testing::TestWithParam<Skin> {
protected:
    void SetUp() override {
        if (xvfb.display().empty()) GTEST_SKIP() << "no Xvfb";
        for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/xwininfo", "/usr/bin/dbus-daemon", "/usr/bin/python3"})
            if (!std::filesystem::exists(tool)) GTEST_SKIP() << "no " << tool;
        if (!std::filesystem::exists(busLauncher)) GTEST_SKIP() << "no at-spi2-core";
        ASSERT_NE(account.port, 0);
        test::writeAppBundle(home.path() / "bundle",
                             {{"TabloomEnvironmentReady", "YES"},
                              {"TabloomBrand", GetParam().brand},
                              {"CFBundleDisplayName", title},
                              {"TabloomX9Endpoint", "ws://127.0.0.1:" + std::to_string(account.port) + "/ws"}});
        for (const char* folder : {"run", "out", "bus"}) std::filesystem::create_directories(home.path() / folder);
        std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
        startBuses();
    }

    // The launcher ends with its session bus, and takes the accessibility
    // bus it started (a process of its own) with it.
    void TearDown() override {
        app.reset();
        if (sessionBus && sessionBus->signal(SIGTERM)) sessionBus->wait(20s);
        if (launcher) launcher->wait(20s);
    }

    // A session bus of the test's own, without activation (no keyring
    // answers there), and the accessibility bus beside it.
    void startBuses() {
        const auto socket = home.path() / "bus" / "session";
        busAddress = "unix:path=" + socket.string();
        std::ofstream(home.path() / "bus" / "session.conf")
            << "<busconfig><type>session</type><listen>" << busAddress << "</listen><auth>EXTERNAL</auth>"
            << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
        sessionBus = std::make_unique<test::SpawnedProgram>(
            "/usr/bin/dbus-daemon",
            std::vector<std::string>{"--nofork", "--config-file=" + (home.path() / "bus" / "session.conf").string()},
            test::Environment{}, home.path() / "out");
        ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(socket); }, 20s)) << "no session bus";
        launcher = std::make_unique<test::SpawnedProgram>(busLauncher, std::vector<std::string>{"--launch-immediately"},
                                                          busEnvironment(), home.path() / "out");
    }

    test::Environment busEnvironment() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", busAddress}, {"DISPLAY", xvfb.display()}};
    }

    void startProgram() {
        auto environment = test::ownHomeEnvironment(home.path(), xvfb.display());
        environment["DBUS_SESSION_BUS_ADDRESS"] = busAddress;
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        app = std::make_unique<test::SpawnedProgram>(test::program, std::vector<std::string>{}, environment,
                                                     home.path() / "out");
        window = test::waitForWindowOf(xvfb.display(), app->pid());
        ASSERT_NE(window, 0u) << "no window shown: " << app->errors();
    }

    // One answer of the reader, as JSON.
    json read(const std::vector<std::string>& command) {
        std::vector<std::string> arguments{reader.string(), std::to_string(app->pid())};
        arguments.insert(arguments.end(), command.begin(), command.end());
        test::SpawnedProgram one("/usr/bin/python3", arguments, busEnvironment(), home.path() / "out");
        EXPECT_EQ(one.wait(60s), 0) << one.errors();
        const auto answer = json::parse(one.output(), nullptr, false);
        return answer.is_discarded() ? json::object({{"error", one.output() + one.errors()}}) : answer;
    }

    // The main window's frame once a control named `shown` is in it.
    json frame() { return frameShowing(GetParam().sendButton); }
    json frameShowing(const std::string& shown) {
        json found;
        test::eventually(
            [&] {
                const json tree = read({"tree"});
                // One frame is the main window's (the floating window is another, of its own name).
                const json frames = topLevel(tree, title);
                if (frames.size() != 1) return false;
                found = frames[0];
                bool ready = false;
                eachNode(found, [&](const json& node) { ready = ready || node["name"] == shown; });
                return ready;
            },
            60s);
        return found;
    }

    // The program's frames named `name`.
    static json topLevel(const json& tree, const std::string& name) {
        json found = json::array();
        if (tree.contains("frames"))
            for (const auto& node : tree["frames"])
                if (node["role"] == "frame" && node["name"] == name) found.push_back(node);
        return found;
    }

    std::string xdotool(const std::vector<std::string>& arguments) {
        test::SpawnedProgram tool("/usr/bin/xdotool", arguments, {{"DISPLAY", xvfb.display()}}, home.path() / "out");
        EXPECT_EQ(tool.wait(20s), 0) << arguments.front() << ": " << tool.errors();
        return tool.output();
    }

    std::string rootWindow() {
        test::SpawnedProgram info("/usr/bin/xwininfo", {"-root"}, {{"DISPLAY", xvfb.display()}}, home.path() / "out");
        EXPECT_EQ(info.wait(20s), 0) << info.errors();
        const std::string text = info.output();
        const auto at = text.find("Window id: ");
        return at == std::string::npos ? "" : text.substr(at + 11, text.find(' ', at + 11) - at - 11);
    }

    void focusWindow(std::uint32_t id) { xdotool({"windowfocus", "--sync", std::to_string(id)}); }

    std::vector<int> windowGeometry() {
        std::istringstream shape(xdotool({"getwindowgeometry", "--shell", std::to_string(window)}));
        std::vector<int> box(4);
        for (std::string line; std::getline(shape, line);) {
            const auto value = [&] { return std::stoi(line.substr(line.find('=') + 1)); };
            if (line.rfind("X=", 0) == 0) box[0] = value();
            if (line.rfind("Y=", 0) == 0) box[1] = value();
            if (line.rfind("WIDTH=", 0) == 0) box[2] = value();
            if (line.rfind("HEIGHT=", 0) == 0) box[3] = value();
        }
        return box;
    }

    // The object that has the keyboard, as a reader finds it; null when none.
    json focused() { return read({"focused"}).value("focused", json()); }

    // Tab pressed once, and the object that has the keyboard then, once it
    // is another than `before` (null when none takes it).
    json tabFrom(const json& before) {
        xdotool({"key", "Tab"});
        json now;
        test::eventually(
            [&] {
                now = focused();
                return !now.is_null() && !sameObject(now, before);
            },
            10s);
        return now;
    }

    static bool sameObject(const json& a, const json& b) {
        return !a.is_null() && !b.is_null() && a["role"] == b["role"] && a["name"] == b["name"] &&
               a["extents"] == b["extents"];
    }

    // Tab pressed until the keyboard is back where it first went: the names
    // of the controls it reached, in turn. Each is named, on the screen and
    // outlined by the focus ring (grabs under ui-screenshots/keyboard).
    std::vector<std::string> walkWithTab(const std::string& page) {
        std::vector<std::string> order;
        std::vector<json> visited;
        json first;
        json at;
        for (int step = 0; step < 40; ++step) {
            const json next = tabFrom(at);
            if (next.is_null() || sameObject(next, at)) {
                ADD_FAILURE() << "on " << page << ", Tab after " << described(at) << " reached " << described(next);
                return order;
            }
            // Back at the first control, the page scrolled back as it was or nearly.
            if (!first.is_null() && next["role"] == first["role"] && next["name"] == first["name"] &&
                next["extents"][0] == first["extents"][0] && next["extents"][2] == first["extents"][2])
                return order;
            if (std::any_of(visited.begin(), visited.end(), [&](const json& seen) { return sameObject(seen, next); })) {
                ADD_FAILURE() << "on " << page << ", Tab came back to " << described(next)
                              << " before the first control: " << json(order);
                return order;
            }
            EXPECT_NE(next["name"], "") << "on " << page << ", a " << next["role"] << " has the keyboard without a name";
            EXPECT_TRUE(has(next["states"], "showing")) << described(next) << " has the keyboard out of sight";
            // The ring shows once the frame with it is on the screen.
            QImage now;
            double ring = 0;
            test::eventually(
                [&] {
                    now = screen();
                    ring = ringShare(now, next["extents"], QColor(QString::fromStdString(GetParam().ring)));
                    return ring >= 0.6;
                },
                10s);
            EXPECT_GE(ring, 0.6) << "on " << page << ", no focus ring around " << described(next) << " at "
                                 << next["extents"];
            const auto folder = test::screenshots / "keyboard";
            std::filesystem::create_directories(folder);
            now.copy(windowArea())
                .save(QString::fromStdString((folder / (skinName() + "-" + page + "-")).string()) +
                      QString("%1.png").arg(step, 2, 10, QChar('0')));
            if (first.is_null()) first = next;
            visited.push_back(next);
            order.push_back(next["name"]);
            at = next;
        }
        ADD_FAILURE() << "on " << page << ", Tab never came back to the first control: " << json(order);
        return order;
    }

    // The window made `width` wide, once its frame is.
    void resizeWindow(int width) {
        const int height = windowGeometry()[3];
        xdotool({"windowsize", std::to_string(window), std::to_string(width), std::to_string(height)});
        ASSERT_TRUE(test::eventually(
            [&] {
                const json found = frameShowing(title);
                return !found.is_null() && found["extents"][2] == width;
            },
            20s))
            << "the window did not become " << width << " wide";
    }

    std::string skinName() const { return GetParam().brand.empty() ? "default" : GetParam().brand; }

    QRect windowArea() {
        const auto box = windowGeometry();
        return {box[0], box[1], box[2], box[3]};
    }

    QImage screen() {
        const test::XcbConnection connection(xvfb.display());
        return test::screenImage(connection);
    }

    // Wide enough that the floating window, at the screen's right, leaves a
    // main window 900 wide uncovered.
    test::XvfbServer xvfb{"1920x1000x24"};
    test::TempDir home;
    // The code signInAtStandin gives.
    test::StandinProcess account{{"--service", "account", "--scenario-json", R"({"verify_code":"246810"})"}};
    std::string busAddress;
    std::unique_ptr<test::SpawnedProgram> sessionBus;
    std::unique_ptr<test::SpawnedProgram> launcher;
    std::unique_ptr<test::SpawnedProgram> app;
    std::uint32_t window = 0;
};

TEST_P(AccessibleWindow, IsANamedActiveFrameWhereTheWindowIs) {
    startProgram();
    focusWindow(window);
    const json found = frame();
    ASSERT_FALSE(found.is_null()) << "the sign-in page never reached the accessibility bus";
    EXPECT_EQ(found["role"], "frame");
    EXPECT_EQ(found["name"], title);
    for (const char* state : {"active", "showing", "visible"}) EXPECT_TRUE(has(found["states"], state)) << state;
    EXPECT_EQ(found["extents"], json(windowGeometry())) << "the frame is not where the window is";
    // The scene's items lie within the window the user sees.
    const auto box = windowGeometry();
    eachNode(found, [&](const json& node) {
        if (node["extents"].is_null() || !has(node["states"], "showing") || node["role"] == "frame") return;
        const auto& e = node["extents"];
        if (e[2] == 0 || e[3] == 0) return;
        EXPECT_TRUE(e[0] >= box[0] && e[1] >= box[1] && e[0] < box[0] + box[2] && e[1] < box[1] + box[3])
            << node["role"] << " [" << node["name"] << "] at " << e;
    });
}

TEST_P(AccessibleWindow, TellsItsActivation) {
    startProgram();
    focusWindow(window);
    ASSERT_FALSE(frame().is_null());
    test::ChildProcess listener("/usr/bin/env", {"DBUS_SESSION_BUS_ADDRESS=" + busAddress, "DISPLAY=" + xvfb.display(),
                                                 "/usr/bin/python3", reader.string(), std::to_string(app->pid()),
                                                 "listen"});
    ASSERT_TRUE(listener.waitForLine([](const std::string& line) { return line.find("ready") != std::string::npos; }));
    const auto heard = [&](const std::string& type, int detail) {
        return listener
            .waitForLine([&](const std::string& line) {
                const auto event = json::parse(line, nullptr, false);
                return !event.is_discarded() && event.value("type", "") == type && event.value("detail", -1) == detail &&
                       event.value("source", "") == title && event.value("role", "") == "frame";
            })
            .has_value();
    };
    // Another window takes the keyboard (here the root), then the user comes back.
    xdotool({"windowfocus", rootWindow()});
    EXPECT_TRUE(heard("window:deactivate", 0));
    EXPECT_TRUE(heard("object:state-changed:active", 0));
    focusWindow(window);
    EXPECT_TRUE(heard("window:activate", 0));
    EXPECT_TRUE(heard("object:state-changed:active", 1));
    EXPECT_TRUE(has(frame()["states"], "active"));
}

TEST_P(AccessibleWindow, NamesEveryControlOfTheSignInPageAndPressesLikeAClick) {
    startProgram();
    focusWindow(window);
    const json found = frame();
    ASSERT_FALSE(found.is_null());
    for (const auto& control : GetParam().controls) {
        bool seen = false;
        eachNode(found, [&](const json& node) {
            if (node["role"] != control.role || node["name"] != control.name) return;
            seen = true;
            EXPECT_TRUE(has(node["actions"], control.action)) << control.name << ": " << node["actions"];
            if (control.role == "text") {
                EXPECT_TRUE(has(node["interfaces"], "Text")) << control.name;
            }
        });
        EXPECT_TRUE(seen) << control.role << " [" << control.name << "] is not in the window";
    }
    expectEveryControlUsable(found);

    // The e-mail typed as a user would, once the reader has put the keyboard there.
    ASSERT_EQ(read({"focus", GetParam().emailField}).value("done", false), true);
    ASSERT_TRUE(test::eventually(
        [&] {
            bool focused = false;
            eachNode(frame(), [&](const json& node) {
                focused = focused || (node["name"] == GetParam().emailField && has(node["states"], "focused"));
            });
            return focused;
        },
        20s))
        << "the e-mail field never had the keyboard";
    const json withField = frame();
    for (const char* state : {"active", "showing", "visible"})
        EXPECT_TRUE(has(withField["states"], state)) << state << " while a field has the keyboard";
    xdotool({"type", "--delay", "30", email});
    ASSERT_TRUE(test::eventually(
        [&] {
            bool typed = false;
            eachNode(frame(), [&](const json& node) {
                typed = typed || (node["name"] == GetParam().emailField && node["text"] == email);
            });
            return typed;
        },
        20s))
        << "the field does not offer what was typed";
    ASSERT_EQ(read({"press", GetParam().sendButton}).value("done", false), true);
    EXPECT_TRUE(account.sawLine("verify_code " + email + " ")) << "pressing the button asked for no code";
}

// Signed in, the home page: every control the reader finds is named and
// offers what a click does (a press, or the keyboard for a field).
TEST_P(AccessibleWindow, NamesEveryControlOfTheHomePage) {
    ASSERT_TRUE(test::signInAtStandin("http://127.0.0.1:" + std::to_string(account.port), home.path() / "data"));
    startProgram();
    focusWindow(window);
    const json found = frameShowing(GetParam().homeControls.front().name);
    ASSERT_FALSE(found.is_null()) << "the home page never reached the accessibility bus";
    for (const auto& control : GetParam().homeControls) {
        bool seen = false;
        eachNode(found, [&](const json& node) {
            if (node["role"] != control.role || node["name"] != control.name) return;
            seen = true;
            EXPECT_TRUE(has(node["actions"], control.action)) << control.name << ": " << node["actions"];
        });
        EXPECT_TRUE(seen) << control.role << " [" << control.name << "] is not in the window";
    }
    expectEveryControlUsable(found);

    // The floating window is there too, a frame named by its title that
    // says what it shows: signed in, its first-use guide.
    json floating;
    test::eventually(
        [&] {
            const json windows = topLevel(read({"tree"}), "Tabloom");
            floating = windows.size() == 1 ? windows[0] : json();
            return !floating.is_null() && floating["description"].get<std::string>().find("双指捏小我") != std::string::npos;
        },
        60s);
    ASSERT_FALSE(floating.is_null()) << "the floating window is not on the accessibility bus";
    EXPECT_EQ(floating["name"], "Tabloom");
    EXPECT_EQ(floating["description"], "第一次用\n双指捏小我\n再拖到右下角 ↘");
    for (const char* state : {"showing", "visible"}) EXPECT_TRUE(has(floating["states"], state)) << state;
}

void expectInOrder(const std::vector<std::string>& reached, const std::vector<std::string>& wanted) {
    auto from = reached.begin();
    for (const auto& name : wanted) {
        const auto found = std::find(from, reached.end(), name);
        EXPECT_NE(found, reached.end()) << "Tab does not reach [" << name << "] after the one before; it reached "
                                        << json(reached);
        if (found != reached.end()) from = found + 1;
    }
}

// Signed in, the keyboard alone: Tab goes from control to control of the
// home page in reading order, each one named when it has the keyboard and
// outlined on the screen, through a multi-line field, and back to the
// first; Enter on a game opens its page, walked the same way.
TEST_P(AccessibleWindow, TabWalksEachPageWithARingAroundEachControl) {
    ASSERT_TRUE(test::signInAtStandin("http://127.0.0.1:" + std::to_string(account.port), home.path() / "data"));
    startProgram();
    focusWindow(window);
    ASSERT_FALSE(frameShowing(GetParam().homeControls.front().name).is_null());
    // The home page at the narrowest width, the game's page at a wide one.
    resizeWindow(320);
    const auto homeOrder = walkWithTab("home");
    expectInOrder(homeOrder, GetParam().tabOrder);
    // Back at the first control: Ctrl+Tab moves on as Tab does, Ctrl+Shift+Tab back.
    ASSERT_GE(homeOrder.size(), 2u);
    xdotool({"key", "ctrl+Tab"});
    EXPECT_TRUE(test::eventually([&] { return focused().value("name", "") == homeOrder[1]; }, 10s));
    xdotool({"key", "ctrl+shift+Tab"});
    EXPECT_TRUE(test::eventually([&] { return focused().value("name", "") == homeOrder[0]; }, 10s));

    ASSERT_EQ(read({"focus", GetParam().game}).value("done", false), true);
    ASSERT_TRUE(test::eventually([&] { return focused().value("name", "") == GetParam().game; }, 20s));
    xdotool({"key", "Return"});
    ASSERT_FALSE(frameShowing("返回").is_null()) << "Enter on [" << GetParam().game << "] opened no page";
    resizeWindow(900);
    expectInOrder(walkWithTab("game"), {"返回"});
}

INSTANTIATE_TEST_SUITE_P(Skins, AccessibleWindow, ::testing::ValuesIn(skins),
                         [](const auto& skin) { return skin.param.brand.empty() ? std::string("default") : skin.param.brand; });

}  // namespace
}  // namespace tabloom
