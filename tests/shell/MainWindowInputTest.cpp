// What a user does with the mouse and the keyboard in the real program's
// main window, through the X server, under a window manager (openbox): the
// X window the user sees passes it to the page it draws off the screen.
// Selection by drag and by double click, both clipboards shared with
// another X client (xclip), Tab and Shift+Tab, the keys after another
// window was active, and the pointer's shape over a text field, read by
// another client.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "shell/Eventually.h"
#include "shell/ProgramPaths.h"
#include "shell/ProgramUnderManager.h"
#include "shell/WindowProbe.h"
#include "support/PointerShape.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"
#include "support/WindowManager.h"
#include "support/XWindows.h"
#include "support/XcbConnection.h"
#include "support/XvfbServer.h"

// A namespace of its own: the folder's tests are compiled as one unit.
namespace tabloom::mainwindowinputtest {
namespace {

using namespace std::chrono_literals;
using test::Item;
using test::Items;

class MainWindowInput;

struct InputCase {
    std::string name;
    std::function<void(MainWindowInput&)> run;
};

void PrintTo(const InputCase& input, std::ostream* out) { *out << input.name; }

// The default skin's sign-in page, its e-mail and code fields, on openbox.
class MainWindowInput : public ::testing::TestWithParam<InputCase>, public test::ProgramUnderManager {
public:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/xclip")) GTEST_SKIP() << "no xclip";
        ASSERT_NO_FATAL_FAILURE(startUnderManager("1000x1000x24", true));
        if (IsSkipped()) return;
        if (test::xdotool("version >/dev/null") != 0) GTEST_SKIP() << "no xdotool";
        ASSERT_TRUE(test::eventually([&] { return test::activeWindow(xvfb_->display()) == window_; }))
            << "the window never became active";
        const Items items = take("sign-in");
        ASSERT_TRUE(items.count("loginEmail") && items.count("loginCode") && items.count("loginTitle"))
            << app_->errors();
        email_ = items.at("loginEmail");
        code_ = items.at("loginCode");
        title_ = items.at("loginTitle");
    }

    Items take(const std::string& step) {
        return test::takeSettled(*probe_, std::to_string(++steps_) + "-" + step, "loginEmail");
    }
    // A field's text once it reads `wanted`, or as it stands after a while.
    std::string textOf(const std::string& field, const std::string& wanted) {
        std::string text;
        test::eventually([&] {
            const Items items = take(field);
            text = items.count(field) ? items.at(field).text : "";
            return text == wanted;
        });
        return text;
    }

    void press(const std::string& keys) { ASSERT_EQ(test::xdotool("key --clearmodifiers " + keys), 0); }
    void type(const std::string& text) { ASSERT_EQ(test::xdotool("type --delay 20 '" + text + "'"), 0); }
    void pointTo(int x, int y) {
        ASSERT_EQ(test::xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y)), 0);
    }
    // Pressed at `fromX`, moved in steps as a hand moves, released at `toX`.
    // No --sync move to where the pointer is: xdotool waits for it in vain.
    void drag(int fromX, int toX, int y) {
        const std::string row = " " + std::to_string(y);
        std::string moves = "mousemove --sync " + std::to_string(fromX) + row + " mousedown 1";
        const int step = fromX < toX ? 10 : -10;
        for (int x = fromX + step; x != toX; x += step) moves += " mousemove --sync " + std::to_string(x) + row;
        moves += " mousemove --sync " + std::to_string(toX) + row + " mouseup 1";
        ASSERT_EQ(test::xdotool(moves), 0);
    }

    // What another client reads from the selection named `which` (clipboard,
    // primary); empty while nobody holds it.
    std::string selection(const std::string& which) {
        test::SpawnedProgram reader("/usr/bin/xclip", {"-o", "-selection", which}, {{"DISPLAY", xvfb_->display()}},
                                    home_.path());
        return reader.wait(20s) == 0 ? reader.output() : "";
    }
    // Another client holds the selection `which` with `text` while the result lives.
    std::unique_ptr<test::SpawnedProgram> offer(const std::string& which, const std::string& text) {
        const auto file = home_.path() / ("offered-" + which);
        std::ofstream(file) << text;
        auto holder = std::make_unique<test::SpawnedProgram>(
            "/usr/bin/xclip", std::vector<std::string>{"-quiet", "-selection", which, "-i", file.string()},
            test::Environment{{"DISPLAY", xvfb_->display()}}, home_.path());
        test::eventually([&] { return selection(which) == text; });
        return holder;
    }

    std::optional<test::PointerShape> pointerAt(int x, int y) {
        pointTo(x, y);
        const test::XcbConnection other(xvfb_->display());
        std::optional<test::PointerShape> shape;
        // The program sets the cursor once the page has seen the pointer move.
        test::eventually([&] {
            const auto now = test::pointerShape(other);
            const bool same = now && shape && now->serial == shape->serial;
            shape = now;
            std::this_thread::sleep_for(100ms);
            return same;
        });
        return shape;
    }

    Item email_, code_, title_;
    int steps_ = 0;
};

// A window of another client's, mapped and managed, until the object goes.
struct OtherWindow {
    explicit OtherWindow(const std::string& display) : connection(display) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.xcb)).data;
        id = xcb_generate_id(connection.xcb);
        xcb_create_window(connection.xcb, XCB_COPY_FROM_PARENT, id, screen->root, 500, 100, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection.xcb, id);
        connection.sync();
    }
    test::XcbConnection connection;
    xcb_window_t id = 0;
};

const std::string digits = "0123456789012345678901234567890123456789012345678901234567890123456789";

const InputCase cases[] = {
    {"DragSelectsWhatItCoversForThePrimarySelection",
     [](MainWindowInput& t) {
         test::click(t.email_);
         t.type(digits);
         ASSERT_EQ(t.textOf("loginEmail", digits), digits);
         t.drag(t.email_.x + 40, t.email_.x - 40, t.email_.y);
         std::string selected;
         test::eventually([&] { return !(selected = t.selection("primary")).empty(); });
         EXPECT_FALSE(selected.empty()) << "the drag selected nothing";
         EXPECT_LT(selected.size(), digits.size());
         EXPECT_NE(digits.find(selected), std::string::npos) << selected;
     }},
    {"DoubleClickSelectsTheWord",
     [](MainWindowInput& t) {
         const std::string word(60, 'w');
         test::click(t.email_);
         t.type("first " + word);
         ASSERT_EQ(t.textOf("loginEmail", "first " + word), "first " + word);
         // The field shows the end of the text: the long word. The pointer
         // is there already, and a --sync move to where it is waits in vain.
         ASSERT_EQ(test::xdotool("mousemove " + std::to_string(t.email_.x) + " " + std::to_string(t.email_.y) +
                                 " click --repeat 2 --delay 80 1"),
                   0);
         std::string selected;
         test::eventually([&] { return (selected = t.selection("primary")) == word; });
         EXPECT_EQ(selected, word);
     }},
    {"CopiedTextReachesAnotherClient",
     [](MainWindowInput& t) {
         test::click(t.email_);
         t.type("copied@example.com");
         ASSERT_EQ(t.textOf("loginEmail", "copied@example.com"), "copied@example.com");
         t.press("ctrl+a ctrl+c");
         std::string copied;
         test::eventually([&] { return (copied = t.selection("clipboard")) == "copied@example.com"; });
         EXPECT_EQ(copied, "copied@example.com");
     }},
    {"AnotherClientsClipboardIsPasted",
     [](MainWindowInput& t) {
         const auto holder = t.offer("clipboard", "pasted@example.com");
         test::click(t.email_);
         t.press("ctrl+v");
         EXPECT_EQ(t.textOf("loginEmail", "pasted@example.com"), "pasted@example.com");
     }},
    {"AnotherClientsPrimarySelectionIsPastedByTheMiddleButton",
     [](MainWindowInput& t) {
         const auto holder = t.offer("primary", "middle@example.com");
         ASSERT_EQ(test::xdotool("mousemove --sync " + std::to_string(t.email_.x) + " " + std::to_string(t.email_.y) +
                                 " click 2"),
                   0);
         EXPECT_EQ(t.textOf("loginEmail", "middle@example.com"), "middle@example.com");
     }},
    {"TabAndShiftTabMoveBetweenTheFields",
     [](MainWindowInput& t) {
         test::click(t.email_);
         t.type("a");
         t.press("Tab");
         t.type("1");
         EXPECT_EQ(t.textOf("loginCode", "1"), "1") << "Tab did not reach the code field";
         t.press("shift+Tab");
         t.type("b");
         EXPECT_EQ(t.textOf("loginEmail", "ab"), "ab") << "Shift+Tab did not come back to the e-mail field";
         EXPECT_EQ(t.textOf("loginCode", "1"), "1");
     }},
    {"KeysReachTheFieldAgainAfterAnotherWindowWasActive",
     [](MainWindowInput& t) {
         test::click(t.email_);
         t.type("a");
         ASSERT_EQ(t.textOf("loginEmail", "a"), "a");
         const OtherWindow other(t.xvfb_->display());
         ASSERT_EQ(test::xdotool("windowactivate --sync " + std::to_string(other.id)), 0);
         ASSERT_TRUE(test::eventually([&] { return test::activeWindow(t.xvfb_->display()) == other.id; }));
         t.type("x");
         // As a task bar or Alt+Tab brings it back: no click into the page.
         ASSERT_EQ(test::xdotool("windowactivate --sync " + std::to_string(t.window_)), 0);
         ASSERT_TRUE(test::eventually([&] { return test::activeWindow(t.xvfb_->display()) == t.window_; }));
         t.type("b");
         EXPECT_EQ(t.textOf("loginEmail", "ab"), "ab") << "the keys went elsewhere";
     }},
    {"ThePointerIsATextCursorOverAField",
     [](MainWindowInput& t) {
         const auto overTitle = t.pointerAt(t.title_.x, t.title_.y);
         const auto overField = t.pointerAt(t.email_.x, t.email_.y);
         ASSERT_TRUE(overTitle && overField) << "the server offers no cursor images";
         EXPECT_NE(overField->serial, overTitle->serial) << "the pointer kept its shape over the field";
         // An I-beam: by the name a theme gives it, or, where the image
         // carries no name, by its shape: taller than it is wide. A theme
         // draws its own proportions (Breeze: 13x25), so a named one is not measured.
         if (overField->name.empty()) {
             EXPECT_LT(overField->drawnWidth, overField->drawnHeight)
                 << overField->drawnWidth << "x" << overField->drawnHeight;
         } else {
             EXPECT_TRUE(overField->name == "xterm" || overField->name == "text" || overField->name == "ibeam")
                 << overField->name << " " << overField->drawnWidth << "x" << overField->drawnHeight;
         }
         const auto back = t.pointerAt(t.title_.x, t.title_.y);
         ASSERT_TRUE(back);
         EXPECT_NE(back->serial, overField->serial) << "the text cursor stayed off the field";
     }},
};

TEST_P(MainWindowInput, ReachesThePage) { GetParam().run(*this); }

INSTANTIATE_TEST_SUITE_P(Inputs, MainWindowInput, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<InputCase>& input) { return input.param.name; });

}  // namespace
}  // namespace tabloom::mainwindowinputtest
