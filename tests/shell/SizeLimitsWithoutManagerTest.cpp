// The real program's windows, the main one and the floating one, on a
// display where nothing keeps their size hints: no window manager at all, so
// that another program's resize lands as asked, or one that ignores the hints
// and puts sizes of its own in place of a window's requests. Each window
// holds itself to its limits: a size outside them is answered by a request
// for the nearest size within them, nothing is drawn or held past the
// largest size, and the program keeps answering and ends in time.
// Screenshots land in build/<preset>/ui-screenshots/size-limits.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "overlay/PipChrome.h"
#include "shell/ProgramPaths.h"
#include "shell/WindowProbe.h"
#include "support/AppBundle.h"
#include "support/BusyCores.h"
#include "support/DrawnFrame.h"
#include "support/PeakGrowth.h"
#include "support/RootResize.h"
#include "support/SpawnedProgram.h"
#include "support/StandinProcess.h"
#include "support/StandinSignIn.h"
#include "support/TempDir.h"
#include "support/XWindows.h"
#include "support/XcbConnection.h"
#include "support/XvfbServer.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Extent {
    int width = 0;
    int height = 0;
    bool operator==(const Extent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Extent& size) { return out << size.width << "x" << size.height; }
std::string text(const Extent& size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// The block layout the window opens with, on the 1280x800 screen below.
constexpr Extent least{128, 96};
constexpr Extent largest{1064, 798};

// What may differ between the screen and the frame: a caret that blinked
// between the two. A frame of another size or an older page differs by far more.
constexpr double maxStaleShare = 0.005;

// A window of the largest size costs 3 MiB of pixels; one of 65535x65535, 16 GiB.
constexpr long memoryBoundKiB = 100 * 1024;
// Past this the run has failed already: the program is stopped before it
// takes the machine's memory. It runs as a user runs it, with no limit of
// its own that would turn a frame too large into a failed allocation.
constexpr long memoryCutKiB = 1024 * 1024;

// A window manager that ignores the size hints and has its own way with one
// window: each size the window asks for, it answers with another of its own
// outside the limits, by turns; other windows get what they ask.
class Wayward {
public:
    Wayward(const std::string& display, xcb_window_t target) : connection_(display), target_(target) {}

    bool takeOver() {
        const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        const auto cookie =
            xcb_change_window_attributes_checked(connection_.xcb, connection_.root(), XCB_CW_EVENT_MASK, mask);
        test::XcbReply<xcb_generic_error_t> error(xcb_request_check(connection_.xcb, cookie), &std::free);
        return connection_.ok() && !error;
    }

    // Gives the window a size of its own choosing.
    void impose(Extent size) {
        const std::uint32_t values[] = {std::uint32_t(size.width), std::uint32_t(size.height)};
        xcb_configure_window(connection_.xcb, target_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        xcb_flush(connection_.xcb);
    }

    // Handles what the X server passed on so far.
    void pump() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.xcb)) {
            switch (event->response_type & 0x7f) {
                case XCB_CONFIGURE_REQUEST: configure(*reinterpret_cast<xcb_configure_request_event_t*>(event)); break;
                case XCB_MAP_REQUEST:
                    xcb_map_window(connection_.xcb, reinterpret_cast<xcb_map_request_event_t*>(event)->window);
                    break;
                default: break;
            }
            std::free(event);
        }
        xcb_flush(connection_.xcb);
    }

    // From now on the window gets what it asks for.
    void relent() { relented_ = true; }

    // When each of the window's requests for a size came.
    const std::vector<Clock::time_point>& requests() const { return requests_; }

private:
    void configure(const xcb_configure_request_event_t& request) {
        const bool sized = request.value_mask & (XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT);
        if (request.window == target_ && sized && !relented_) {
            requests_.push_back(Clock::now());
            impose(requests_.size() % 2 ? Extent{2000, 1500} : Extent{65535, 65535});
            return;
        }
        // As asked: the values in the order of their bits.
        std::vector<std::uint32_t> values;
        const std::pair<std::uint16_t, std::uint32_t> fields[] = {
            {XCB_CONFIG_WINDOW_X, std::uint32_t(request.x)},
            {XCB_CONFIG_WINDOW_Y, std::uint32_t(request.y)},
            {XCB_CONFIG_WINDOW_WIDTH, request.width},
            {XCB_CONFIG_WINDOW_HEIGHT, request.height},
            {XCB_CONFIG_WINDOW_BORDER_WIDTH, request.border_width},
            {XCB_CONFIG_WINDOW_SIBLING, request.sibling},
            {XCB_CONFIG_WINDOW_STACK_MODE, request.stack_mode},
        };
        for (const auto& [bit, value] : fields)
            if (request.value_mask & bit) values.push_back(value);
        xcb_configure_window(connection_.xcb, request.window, request.value_mask, values.data());
    }

    test::XcbConnection connection_;
    xcb_window_t target_;
    bool relented_ = false;
    std::vector<Clock::time_point> requests_;
};

// The program on a virtual X server of its own that runs no window
// manager, its probe on, and a connection of the test's own to it: the other
// program that resizes a window of it.
class WithoutManager : public ::testing::Test {
protected:
    // Starts the program on a screen of `screen` with `arguments` and the
    // environment `changes`, and waits for its probe.
    void start(const std::string& screen, std::vector<std::string> arguments, const test::Environment& changes = {}) {
        xvfb_ = std::make_unique<test::XvfbServer>(screen);
        if (xvfb_->display().empty()) GTEST_SKIP() << "no Xvfb";
        test::writeAppBundle(home_.path() / "bundle", {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", ""}});
        for (const char* folder : {"run", "probe"}) std::filesystem::create_directories(home_.path() / folder);
        std::filesystem::permissions(home_.path() / "run", std::filesystem::perms::owner_all);
        arguments.insert(arguments.begin(), {"--probe", (home_.path() / "probe").string()});
        test::Environment environment = test::ownHomeEnvironment(home_.path(), xvfb_->display());
        for (const auto& [name, value] : changes) environment[name] = value;
        app_ = std::make_unique<test::SpawnedProgram>(test::program, arguments, environment, home_.path());
        ASSERT_TRUE(waitFor([&] { return app_->output().find("probe ready") != std::string::npos; }, 60s))
            << app_->errors();
        other_ = std::make_unique<test::XcbConnection>(xvfb_->display());
        ASSERT_TRUE(other_->ok());
    }

    // With no window manager to give the main window the keyboard, the test does.
    void focusMainWindow() {
        const std::uint32_t main = test::waitForWindowOf(xvfb_->display(), app_->pid(), 60s);
        ASSERT_NE(main, 0u) << app_->errors();
        xcb_set_input_focus(other_->xcb, XCB_INPUT_FOCUS_POINTER_ROOT, main, XCB_CURRENT_TIME);
        ASSERT_TRUE(other_->sync());
    }

    // The program's memory from here on: the growth of its peak.
    void measureFromHere() { growth_ = std::make_unique<test::PeakGrowth>(app_->pid()); }

    std::optional<Extent> size() const {
        test::XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(other_->xcb, xcb_get_geometry(other_->xcb, window_), nullptr), &std::free);
        if (!geometry) return std::nullopt;
        return Extent{geometry->width, geometry->height};
    }

    // Another program's resize (XConfigureWindow, as xdotool windowsize
    // sends it); without a window manager the X server takes it as asked.
    void resize(Extent to, int times = 1) const {
        const std::uint32_t values[] = {std::uint32_t(to.width), std::uint32_t(to.height)};
        for (int sent = 0; sent < times; ++sent)
            xcb_configure_window(other_->xcb, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        other_->sync();
    }

    // Polls `done` until it holds, the program ends, or `limit` passes; a
    // window manager of the test's own handles its events meanwhile. A
    // program whose memory runs away is stopped then and there.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto until = Clock::now() + limit;
        while (true) {
            if (manager_) manager_->pump();
            if (growth_ && growth_->nowKib() > memoryCutKiB) {
                ADD_FAILURE() << "the program's resident size rose by " << growth_->nowKib() / 1024 << " MiB: stopped";
                app_->signal(SIGKILL);
                app_->wait(10s);
                return false;
            }
            if (done()) return true;
            if (app_->wait(0ms) || Clock::now() > until) return false;
            std::this_thread::sleep_for(20ms);
        }
    }

    // The program answers its probe, which draws the main window: the main
    // thread is free, and the window can be drawn.
    bool answers() {
        const std::string answer = "probe " + std::to_string(++probes_) + "\n";
        app_->signal(SIGUSR1);
        return waitFor([&] { return app_->output().find(answer) != std::string::npos; });
    }

    // The window the last answer drew, and its named items.
    QImage lastProbe() const { return QImage(QString::fromStdString(lastProbeFile().string())); }
    std::map<std::string, test::Item> lastProbeItems() const {
        return test::probedItems(lastProbeFile().string() + ".items");
    }
    std::filesystem::path lastProbeFile() const {
        return home_.path() / "probe" / ("probe-" + std::to_string(probes_) + ".png");
    }

    bool running() { return !app_->wait(0ms); }

    QImage screen() const { return test::screenImage(*other_); }

    std::optional<QPoint> origin() const {
        test::XcbReply<xcb_translate_coordinates_reply_t> at(
            xcb_translate_coordinates_reply(other_->xcb,
                                            xcb_translate_coordinates(other_->xcb, window_, other_->root(), 0, 0),
                                            nullptr),
            &std::free);
        if (!at) return std::nullopt;
        return QPoint(at->dst_x, at->dst_y);
    }

    // Waits for the window to take `wanted`; what it has otherwise is said.
    void expectSizeBecomes(Extent wanted) {
        std::optional<Extent> now;
        EXPECT_TRUE(waitFor([&] { return (now = size()) && *now == wanted; })) << now.value_or(Extent{});
    }

    void saveScreen(const std::string& name) const {
        const auto folder = test::screenshots / "size-limits";
        std::filesystem::create_directories(folder);
        screen().save(QString::fromStdString((folder / (name + ".png")).string()));
    }

    // The share of the window's place on the screen, as another client reads
    // it, that differs from the frame the program drew last (its probe).
    double staleShare() const { return test::differingShare(screen(), *origin(), lastProbe()); }

    void expectMemoryBounded(long boundKiB) {
        std::cout << "resident size rose by at most " << growth_->kib() / 1024 << " MiB" << std::endl;
        EXPECT_LT(growth_->kib(), boundKiB) << growth_->kib() / 1024 << " MiB";
        // A backing store past the address space's limit shows as a paint
        // that could not begin.
        EXPECT_EQ(app_->errors().find("QPainter::begin"), std::string::npos) << app_->errors();
    }

    // SIGTERM ends the program within 2 s, by its ordinary end.
    void endsInTime() {
        const auto asked = Clock::now();
        ASSERT_TRUE(app_->signal(SIGTERM));
        std::optional<int> status;
        ASSERT_TRUE(waitFor([&] { return (status = app_->wait(0ms)).has_value(); }))
            << "still running 20 s after SIGTERM";
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
        std::cout << "ended " << took.count() << " ms after SIGTERM" << std::endl;
        EXPECT_LT(took, 2s) << took.count() << " ms";
        EXPECT_EQ(*status, 0) << app_->errors();
        EXPECT_EQ(app_->errors().find("did not end"), std::string::npos) << app_->errors();
    }

    test::TempDir home_;
    std::unique_ptr<test::XvfbServer> xvfb_;
    std::unique_ptr<test::SpawnedProgram> app_;
    std::unique_ptr<test::XcbConnection> other_;
    std::unique_ptr<test::PeakGrowth> growth_;
    std::unique_ptr<Wayward> manager_;
    std::uint32_t window_ = 0;
    int probes_ = 0;
};

// The signed-in program's floating window, which it opens once it is the
// active application.
class SizeLimitsWithoutManager : public WithoutManager {
protected:
    void SetUp() override {
        account_ = std::make_unique<test::StandinProcess>(std::vector<std::string>{
            "--service", "account", "--port", "0", "--scenario-json", R"({"verify_code":"246810"})"});
        ASSERT_NE(account_->port, 0);
        const std::string base = "http://127.0.0.1:" + std::to_string(account_->port);
        ASSERT_TRUE(test::signInAtStandin(base, home_.path() / "data"));
        ASSERT_NO_FATAL_FAILURE(start("1280x800x24", {"--x9-endpoint", "ws://127.0.0.1:" + std::to_string(account_->port) + "/ws"}));
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(focusMainWindow());
        window_ = test::waitForUtilityWindowOf(xvfb_->display(), app_->pid(), 60s);
        ASSERT_NE(window_, 0u) << "no floating window\n" << app_->errors();
        // In the top left corner, where the largest size is on the screen whole.
        const std::uint32_t corner[] = {0, 0};
        xcb_configure_window(other_->xcb, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, corner);
        // Opened and painted, before its memory is measured.
        ASSERT_TRUE(waitFor([&] { return size() && gripShows(*size()); }, 60s))
            << "opened at " << size().value_or(Extent{});
        ASSERT_TRUE(answers());
        measureFromHere();
    }

    // The grip the window draws in its lower right corner shows where a
    // window of `painted` has it: the window was painted at that size.
    bool gripShows(Extent painted) const {
        const auto at = origin();
        if (!at) return false;
        const Rect grip = PipChrome::forWindow(PipLayout::block, {double(painted.width), double(painted.height)}).grip;
        const QRect area = QRectF(grip.x, grip.y, grip.width, grip.height).toAlignedRect().translated(*at);
        const QImage shot = screen();
        int light = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                light += shot.valid(x, y) && qGray(shot.pixel(x, y)) > 150;
        return light >= area.width();
    }

    // Waits for the window to be painted at `painted`, and keeps the screen as `name`.
    void expectPaintedAt(Extent painted, const std::string& name) {
        EXPECT_TRUE(waitFor([&] { return gripShows(painted); })) << "not painted at " << painted;
        saveScreen(name);
    }

    void expectMemoryBounded() { WithoutManager::expectMemoryBounded(memoryBoundKiB); }

    std::unique_ptr<test::StandinProcess> account_;
};

// Each size another program gives the window, too small, off the
// proportion, past the screen and the largest the X protocol holds, becomes
// the nearest size within the limits, and stays so: the window is painted
// at it, its memory stays that of a window of at most the largest size.
TEST_F(SizeLimitsWithoutManager, AnotherProgramsResizeBecomesTheNearestSizeWithinTheLimits) {
    const struct {
        Extent asked;
        Extent nearest;
    } attempts[] = {
        {{1, 1}, least},
        {{60, 30}, least},
        {{500, 100}, {500, 375}},
        {{2000, 1500}, largest},
        {{65535, 65535}, largest},
    };
    for (const auto& attempt : attempts) {
        SCOPED_TRACE("asked " + text(attempt.asked));
        resize(attempt.asked);
        expectSizeBecomes(attempt.nearest);
        if (!running()) break;
        // It stays there once the program has done all it had to.
        ASSERT_TRUE(answers()) << "the program stopped answering";
        EXPECT_EQ(size(), attempt.nearest);
        expectPaintedAt(attempt.nearest, "asked-" + text(attempt.asked));
    }
    if (!running()) return;
    expectMemoryBounded();
    endsInTime();
}

// A panel takes the top of the screen (the work area a window manager would
// publish): the largest size shrinks with the free area, and a window
// larger than that is held to it, painted whole at its new size.
TEST_F(SizeLimitsWithoutManager, AWindowTheScreensFreeAreaNoLongerHoldsIsHeldToIt) {
    resize({65535, 65535});
    ASSERT_TRUE(waitFor([&] { return size() == largest; })) << size().value_or(Extent{});
    const std::uint32_t area[] = {0, 100, 1280, 700};
    xcb_change_property(other_->xcb, XCB_PROP_MODE_REPLACE, other_->root(), test::atom(*other_, "_NET_WORKAREA"),
                        XCB_ATOM_CARDINAL, 32, 4, area);
    ASSERT_TRUE(other_->sync());
    const Extent smaller{932, 699};
    expectSizeBecomes(smaller);
    if (!running()) return;
    expectPaintedAt(smaller, "smaller-work-area");
    expectMemoryBounded();
    endsInTime();
}

// Another program that asks for 65535x65535 over and over: the window comes
// back to its largest size, and the program neither grows nor stops
// answering.
TEST_F(SizeLimitsWithoutManager, AFloodOfRequestsForTheLargestSizeTheProtocolHolds) {
    for (int round = 0; round < 20 && running(); ++round) {
        resize({65535, 65535}, 50);
        EXPECT_TRUE(answers()) << "the program stopped answering in round " << round;
    }
    expectSizeBecomes(largest);
    if (!running()) return;
    expectPaintedAt(largest, "flood");
    expectMemoryBounded();
    endsInTime();
}

// A window manager that ignores the hints and puts a size of its own, past
// the largest, in place of each the window asks for: the window asks again
// less and less often, not at full speed; meanwhile it paints at its largest
// size, grows no larger, answers and ends in time. Once the window manager
// relents, the window takes its largest size.
TEST_F(SizeLimitsWithoutManager, AWindowManagerThatIgnoresTheHintsIsNotFoughtForEver) {
    manager_ = std::make_unique<Wayward>(xvfb_->display(), window_);
    ASSERT_TRUE(manager_->takeOver());
    manager_->impose({65535, 65535});
    // Three requests, each put aside: the third came only after two waits.
    EXPECT_TRUE(waitFor([&] { return manager_->requests().size() >= 3; })) << manager_->requests().size();
    if (!running() || manager_->requests().size() < 3) return;
    const auto firstThree = manager_->requests()[2] - manager_->requests()[0];
    EXPECT_GE(firstThree, 500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(firstThree).count() << " ms";
    EXPECT_TRUE(answers()) << "the program stopped answering";
    expectPaintedAt(largest, "wayward-manager");
    expectMemoryBounded();

    manager_->relent();
    expectSizeBecomes(largest);
    std::cout << manager_->requests().size() << " requests put aside" << std::endl;
    if (running()) endsInTime();
}

// The main window at one of the toolkit's scale factors, on a screen of its
// own: the limits there in pixels, as the X server has them, and the size
// the window starts at (430x860 points, brought within them).
struct Scale {
    std::string factor;
    std::string screen;
    Extent least;
    Extent largest;
    Extent start;
};

std::ostream& operator<<(std::ostream& out, const Scale& scale) { return out << "scale " << scale.factor; }

std::string scaleName(const ::testing::TestParamInfo<Scale>& run) {
    std::string name = "Scale" + run.param.factor;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

// Its pixels, drawn on a software renderer: one frame of the largest size
// costs a few MiB, one of 16384x16384 1 GiB.
constexpr long mainMemoryBoundKiB = 100 * 1024;

// The unsigned program's main window, on its sign-in page.
class MainWindowWithoutManager : public WithoutManager, public ::testing::WithParamInterface<Scale> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start(GetParam().screen, {}, {{"QT_SCALE_FACTOR", GetParam().factor}}));
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(focusMainWindow());
        window_ = test::waitForWindowOf(xvfb_->display(), app_->pid(), 60s);
        // Drawn, before its memory is measured.
        ASSERT_TRUE(answers()) << app_->errors();
        ASSERT_NO_FATAL_FAILURE(clickEmailField());
        measureFromHere();
    }

    // The pointer through the X server on the e-mail field, once the page
    // stands still after the start's resize into the limits; the probe
    // gives its centre in points.
    void clickEmailField() {
        const auto items = test::takeStill(
            [&] {
                answers();
                return lastProbeItems();
            },
            [](const test::Items& probed) { return probed.count("loginEmail") > 0; });
        const auto field = items.find("loginEmail");
        ASSERT_NE(field, items.end()) << "no e-mail field";
        const double factor = std::stod(GetParam().factor);
        xdotool({"mousemove", "--sync", std::to_string(std::lround(field->second.x * factor)),
                 std::to_string(std::lround(field->second.y * factor)), "click", "1"});
    }

    // Input through XTEST, as a user's keyboard and pointer give it.
    void xdotool(const std::vector<std::string>& arguments) {
        const std::filesystem::path out = home_.path() / "xdotool";
        std::filesystem::create_directories(out);
        test::SpawnedProgram tool("/usr/bin/xdotool", arguments, {{"DISPLAY", xvfb_->display()}}, out);
        EXPECT_EQ(tool.wait(20s), 0) << "xdotool " << arguments.front() << ": " << tool.errors();
    }

    // A key through the X server reaches the field, and a frame at `size` shows it.
    void expectKeyShownAt(const std::string& key, const std::string& typed, Extent size) {
        ASSERT_NO_FATAL_FAILURE(xdotool({"key", key}));
        const auto fieldText = [&] { return lastProbeItems()["loginEmail"].text; };
        EXPECT_TRUE(waitFor([&] { return answers() && fieldText() == typed; }))
            << "the field holds \"" << fieldText() << "\"";
        const QImage drawn = lastProbe();
        EXPECT_NEAR(drawn.width(), size.width, 1) << "drawn " << drawn.width() << "x" << drawn.height();
        EXPECT_NEAR(drawn.height(), size.height, 1) << "drawn " << drawn.width() << "x" << drawn.height();
    }
};

// Each size another program gives the main window, too small or past the
// screen up to the largest the X protocol holds, once or fifty times over,
// becomes the nearest size within the limits and stays so; a size within
// them is left as it is. The window is drawn only at those sizes: a key
// typed afterwards shows in a frame of the window's size, the memory stays
// that of a window no larger than the screen, and the program ends in time.
TEST_P(MainWindowWithoutManager, AnotherProgramsResizeBecomesTheNearestSizeWithinTheLimits) {
    const Scale& scale = GetParam();
    EXPECT_EQ(size(), scale.start);
    const Extent within{scale.least.width + 40, scale.least.height + 40};
    const struct {
        Extent asked;
        int times;
        Extent nearest;
    } attempts[] = {
        {{1, 1}, 1, scale.least},
        {{65535, 65535}, 1, scale.largest},
        {within, 1, within},
        {{16384, 16384}, 1, scale.largest},
        {{32768, 32768}, 1, scale.largest},
        {{2 * scale.largest.width, within.height}, 1, {scale.largest.width, within.height}},
        {{65535, 65535}, 50, scale.largest},
    };
    std::string typed;
    for (const auto& attempt : attempts) {
        SCOPED_TRACE("asked " + text(attempt.asked) + " " + std::to_string(attempt.times) + " times");
        resize(attempt.asked, attempt.times);
        expectSizeBecomes(attempt.nearest);
        if (!running()) break;
        typed += char('a' + typed.size());
        expectKeyShownAt(typed.substr(typed.size() - 1), typed, attempt.nearest);
        EXPECT_EQ(size(), attempt.nearest);
        saveScreen("main-scale-" + scale.factor + "-asked-" + text(attempt.asked));
    }
    const auto ended = app_->wait(0ms);
    ASSERT_FALSE(ended) << "the program ended with status " << *ended << "\n" << app_->errors();
    expectMemoryBounded(mainMemoryBoundKiB);
    EXPECT_EQ(app_->errors().find("qrc:/"), std::string::npos) << app_->errors();
    endsInTime();
}

// Resizes that come faster than the window answers them, random sizes
// inside and outside the limits: the window ends where the last of them
// alone leaves it, drawn and laid out as when it takes each one by one.
TEST_P(MainWindowWithoutManager, ABurstOfResizesEndsAsTheSameResizesOneByOne) {
    const Scale& scale = GetParam();
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> width(1, 2 * scale.largest.width);
    std::uniform_int_distribution<int> height(1, 2 * scale.largest.height);
    std::vector<Extent> sizes(12);
    for (Extent& asked : sizes) asked = {width(random), height(random)};
    const auto nearest = [&](Extent asked) {
        return Extent{std::clamp(asked.width, scale.least.width, scale.largest.width),
                      std::clamp(asked.height, scale.least.height, scale.largest.height)};
    };
    struct Drawn {
        Extent frame;
        std::map<std::string, test::Item> items;
    };
    const auto drawn = [&] {
        EXPECT_TRUE(answers()) << app_->errors();
        return Drawn{{lastProbe().width(), lastProbe().height()}, lastProbeItems()};
    };

    for (const Extent& asked : sizes) resize(asked);
    expectSizeBecomes(nearest(sizes.back()));
    const Drawn burst = drawn();
    for (const Extent& asked : sizes) {
        SCOPED_TRACE("asked " + text(asked));
        resize(asked);
        expectSizeBecomes(nearest(asked));
    }
    const Drawn oneByOne = drawn();
    EXPECT_EQ(burst.frame, nearest(sizes.back()));
    EXPECT_EQ(oneByOne.frame, burst.frame);
    EXPECT_TRUE(oneByOne.items == burst.items) << "laid out otherwise after the burst";
    expectMemoryBounded(mainMemoryBoundKiB);
    endsInTime();
}

// A window manager that ignores the hints and puts a size of its own past
// the largest in place of each the main window asks for: the window asks
// again less and less often, draws nothing meanwhile, grows no larger and
// ends in time. Once the window manager relents, the window takes its
// largest size and is drawn at it.
TEST_P(MainWindowWithoutManager, AWindowManagerThatIgnoresTheHintsIsNotFoughtForEver) {
    const Scale& scale = GetParam();
    manager_ = std::make_unique<Wayward>(xvfb_->display(), window_);
    ASSERT_TRUE(manager_->takeOver());
    manager_->impose({65535, 65535});
    EXPECT_TRUE(waitFor([&] { return manager_->requests().size() >= 3; })) << manager_->requests().size();
    const auto ended = app_->wait(0ms);
    ASSERT_FALSE(ended) << "the program ended with status " << *ended << "\n" << app_->errors();
    const auto firstThree = manager_->requests()[2] - manager_->requests()[0];
    EXPECT_GE(firstThree, 500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(firstThree).count() << " ms";
    expectMemoryBounded(mainMemoryBoundKiB);

    manager_->relent();
    expectSizeBecomes(scale.largest);
    if (!running()) return;
    expectKeyShownAt("a", "a", scale.largest);
    saveScreen("main-scale-" + scale.factor + "-wayward-manager");
    std::cout << manager_->requests().size() << " requests put aside" << std::endl;
    endsInTime();
}

// RandR leaves the root window at a new size with no output on, so that no
// screen of the toolkit's changes: the main window's largest size follows
// the root. The window is brought within it, and another program's resize
// to the largest the X protocol holds is answered with the root's size.
TEST_F(WithoutManager, TheMainWindowFollowsTheRootWindowsOwnSize) {
    ASSERT_NO_FATAL_FAILURE(start("1920x1200x24", {}));
    if (IsSkipped()) return;
    window_ = test::waitForWindowOf(xvfb_->display(), app_->pid(), 60s);
    ASSERT_NE(window_, 0u) << app_->errors();
    const struct {
        Extent root;
        Extent within;
    } desktops[] = {{{800, 600}, {430, 600}}, {{300, 400}, {300, 400}}};
    for (const auto& [root, within] : desktops) {
        SCOPED_TRACE("root " + text(root));
        ASSERT_TRUE(test::leaveRootAt(xvfb_->display(), {root.width, root.height}));
        expectSizeBecomes(within);
        resize({65535, 65535});
        expectSizeBecomes(root);
        if (!running()) break;
        ASSERT_TRUE(answers()) << "the program stopped answering";
        EXPECT_EQ(size(), root);
        EXPECT_EQ(lastProbe().size(), QSize(root.width, root.height));
        saveScreen("main-root-" + text(root));
    }
    const auto ended = app_->wait(0ms);
    ASSERT_FALSE(ended) << "the program ended with status " << *ended << "\n" << app_->errors();
    endsInTime();
}

// Another client's round trip (as any program's that draws, or a new
// client's setup, waits on the X server), waited for on its socket up to
// `bound`; none when it did not come by then.
std::optional<std::chrono::milliseconds> roundTrip(const test::XcbConnection& connection,
                                                   std::chrono::milliseconds bound) {
    const auto asked = Clock::now();
    const auto cookie = xcb_get_input_focus(connection.xcb);
    xcb_flush(connection.xcb);
    while (true) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
        if (xcb_poll_for_reply(connection.xcb, cookie.sequence, &reply, &error)) {
            std::free(reply);
            std::free(error);
            return waited;
        }
        if (waited >= bound || xcb_connection_has_error(connection.xcb)) {
            xcb_discard_reply(connection.xcb, cookie.sequence);
            return std::nullopt;
        }
        pollfd socket{xcb_get_file_descriptor(connection.xcb), POLLIN, 0};
        ::poll(&socket, 1, static_cast<int>((bound - waited).count()) + 1);
    }
}

// Whether `pid`, a child of the test's, has stopped; waits until it did or ended.
bool stopped(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, pid, &info, WSTOPPED | WEXITED | WNOWAIT) != 0) return false;
    return info.si_code == CLD_STOPPED;
}

// On a machine busier than a build makes it, another program resizes the
// main window over and over: bursts of sizes, the last outside the limits,
// which the window answers a fifth of a second after it sees them. The
// program is stopped at random moments around that answer (as Ctrl-Z or a
// debugger stops it), sixty times; while it is stopped, another client's
// round trip is answered within a second each time (the program never
// leaves the X server held), and the other program gives the window a size
// within the limits. Once the program goes on, the window keeps that size
// each time: no answer to a size it replaced undoes it.
TEST_F(WithoutManager, AStoppedProgramHoldsNoDisplayOnABusyMachine) {
    ASSERT_NO_FATAL_FAILURE(start("1280x800x24", {}));
    if (IsSkipped()) return;
    window_ = test::waitForWindowOf(xvfb_->display(), app_->pid(), 60s);
    ASSERT_NE(window_, 0u) << app_->errors();
    ASSERT_TRUE(answers()) << app_->errors();
    const test::XcbConnection measure(xvfb_->display());
    ASSERT_TRUE(measure.ok());
    // Whatever happens below, the program goes on.
    const std::unique_ptr<test::SpawnedProgram, std::function<void(test::SpawnedProgram*)>> goesOn(
        app_.get(), [](test::SpawnedProgram* app) { app->signal(SIGCONT); });
    auto load = std::make_unique<test::BusyCores>(4);

    constexpr int stops = 60;
    constexpr auto bound = 1s;
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> side(1, 3000);
    std::uniform_int_distribution<int> burst(1, 8);
    std::uniform_int_distribution<int> pause(0, 100);
    std::uniform_int_distribution<int> stopAfter(150, 350);
    std::uniform_int_distribution<int> withinWidth(320, 1280);
    std::uniform_int_distribution<int> withinHeight(480, 800);
    int held = 0;
    int kept = 0;
    int made = 0;
    std::chrono::milliseconds longest{0};
    for (; made < stops && running(); ++made) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        for (int sent = burst(random); sent > 0; --sent) {
            const std::uint32_t values[] = {std::uint32_t(side(random)), std::uint32_t(sent > 1 ? side(random) : 3000)};
            xcb_configure_window(other_->xcb, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        }
        ASSERT_TRUE(other_->sync());
        std::this_thread::sleep_for(std::chrono::milliseconds(stopAfter(random)));
        ASSERT_TRUE(app_->signal(SIGSTOP));
        ASSERT_TRUE(stopped(app_->pid())) << "the program ended\n" << app_->errors();
        const auto waited = roundTrip(measure, bound);
        // Not waited for: a held server takes it once the program goes on.
        const Extent newer{withinWidth(random), withinHeight(random)};
        const std::uint32_t values[] = {std::uint32_t(newer.width), std::uint32_t(newer.height)};
        xcb_configure_window(other_->xcb, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        xcb_flush(other_->xcb);
        ASSERT_TRUE(app_->signal(SIGCONT));
        if (waited) {
            longest = std::max(longest, *waited);
        } else {
            ++held;
        }
        std::optional<Extent> now;
        if (waitFor([&] { return (now = size()) == newer; })) {
            ++kept;
        } else {
            ADD_FAILURE() << "asked " << newer << " while the program was stopped; it has " << now.value_or(Extent{});
        }
    }
    load.reset();
    std::cout << held << " of " << made << " stops held the display past " << bound.count()
              << " s; the longest round trip otherwise took " << longest.count() << " ms; the newer size kept "
              << kept << " times" << std::endl;
    EXPECT_EQ(made, stops) << app_->errors();
    EXPECT_EQ(held, 0) << "of " << made << " stops";
    ASSERT_TRUE(answers()) << "the program stopped answering";
    endsInTime();
}

INSTANTIATE_TEST_SUITE_P(Scales, MainWindowWithoutManager,
                         ::testing::Values(Scale{"1", "1280x800x24", {320, 480}, {1280, 800}, {430, 800}},
                                           // 682.7 points high: it starts at the 682 whole points
                                           // the hints allow, and the desktop's last pixel is allowed too.
                                           Scale{"1.5", "1280x1024x24", {480, 720}, {1280, 1024}, {645, 1023}},
                                           Scale{"2", "1600x1200x24", {640, 960}, {1600, 1200}, {860, 1200}}),
                         scaleName);

// The same window on a machine busier than a build makes it, four busy
// processes on each CPU, as a user runs it: other programs' resizes race the
// frames it draws (the caret blinks in the focused field), come in a burst,
// and keep coming for ten seconds, from 65535x65535 to 1x1. It stays alive,
// its peak memory that of a window no larger than the desktop; it ends
// within its limits, drawn at its size, and the screen shows that frame.
class MainWindowRace : public MainWindowWithoutManager {};

TEST_P(MainWindowRace, ResizesRacingItsFramesOnALoadedMachine) {
    const Scale& scale = GetParam();
    const test::BusyCores load(4);
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> side(1, 3 * scale.largest.width);
    const auto ask = [&](Extent to) {
        resize(to);
        return running();
    };
    // While the caret blinks: one request every blink and more.
    for (int request = 0; request < 100 && ask({65535, 65535}); ++request) std::this_thread::sleep_for(20ms);
    for (int request = 0; request < 50 && running(); ++request) resize({65535, 65535});
    const Extent turns[] = {{65535, 65535}, {16384, 16384}, {1, 1}};
    for (const auto until = Clock::now() + 10s; Clock::now() < until && running();) {
        for (const Extent& to : turns) ask(to);
        ask({side(random), side(random)});
    }
    const Extent last{scale.least.width + 10, scale.least.height + 20};
    ask(last);
    const auto ended = app_->wait(0ms);
    ASSERT_FALSE(ended) << "the program ended with status " << *ended << "\n" << app_->errors();
    expectSizeBecomes(last);
    expectKeyShownAt("x", "x", last);
    expectMemoryBounded(mainMemoryBoundKiB);
    EXPECT_LT(staleShare(), maxStaleShare) << "the screen does not show the window's frame";
    saveScreen("race-scale-" + scale.factor);
    endsInTime();
}

INSTANTIATE_TEST_SUITE_P(Scales, MainWindowRace,
                         ::testing::Values(Scale{"1", "1280x800x24", {320, 480}, {1280, 800}, {430, 800}},
                                           Scale{"1.25", "1280x1024x24", {400, 600}, {1280, 1024}, {538, 1024}},
                                           Scale{"1.5", "1280x1024x24", {480, 720}, {1280, 1024}, {645, 1023}},
                                           Scale{"2", "1600x1200x24", {640, 960}, {1600, 1200}, {860, 1200}}),
                         scaleName);

}  // namespace
}  // namespace tabloom
