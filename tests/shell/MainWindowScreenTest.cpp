// What the screen shows of the real program's main window after each
// resize, maximise and restore, read by another X client, as a user sees
// it: the frame the program drew at the window's new size, never an older
// frame, in each skin, with a window manager (openbox) and without. The
// screen is read before the program is probed, since the probe draws.
// Screens land in build/<preset>/ui-screenshots/main-window-screen.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QImage>
#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/Eventually.h"
#include "shell/ProgramPaths.h"
#include "shell/WindowProbe.h"
#include "support/AppBundle.h"
#include "support/DrawnFrame.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"
#include "support/WindowManager.h"
#include "support/WindowManagerView.h"
#include "support/XWindows.h"
#include "support/XcbConnection.h"
#include "support/XvfbServer.h"

// A namespace of its own: the folder's tests are compiled as one unit.
namespace tabloom::mainwindowscreentest {
namespace {

using namespace std::chrono_literals;
using test::WholeSize;

// A caret may blink between the read and the probe; a stale frame differs in most pixels.
constexpr double maxStaleShare = 0.005;

struct ScreenCase {
    std::string skin;
    bool manager = false;
    std::string screen = "1280x1024";
};

void PrintTo(const ScreenCase& run, std::ostream* out);

std::string nameOf(const ScreenCase& run) {
    return (run.skin.empty() ? "default" : run.skin) + (run.manager ? "_openbox" : "_alone") +
           (run.screen == "1280x1024" ? "" : "_" + run.screen);
}

void PrintTo(const ScreenCase& run, std::ostream* out) { *out << nameOf(run); }

class MainWindowScreen : public ::testing::TestWithParam<ScreenCase> {
protected:
    void SetUp() override {
        xvfb_ = std::make_unique<test::XvfbServer>(GetParam().screen + "x24");
        if (xvfb_->display().empty()) GTEST_SKIP() << "no Xvfb";
        if (GetParam().manager) {
            manager_ = std::make_unique<test::WindowManager>(xvfb_->display());
            ASSERT_TRUE(manager_->ready()) << "openbox did not start";
        }
        app_ = test::startProbed(home_.path(), xvfb_->display(), GetParam().skin);
        probe_ = std::make_unique<test::Probe>(*app_, home_.path() / "probe");
        ASSERT_TRUE(probe_->ready()) << app_->errors();
        window_ = test::waitForWindowOf(xvfb_->display(), app_->pid(), 60s);
        ASSERT_NE(window_, 0u) << app_->errors();
        other_ = std::make_unique<test::XcbConnection>(xvfb_->display());
        ASSERT_TRUE(other_->ok());
        // The pointer where no page of the window reacts to it.
        ASSERT_EQ(std::system(("DISPLAY=" + xvfb_->display() + " xdotool mousemove --sync 1279 1023").c_str()), 0);
    }

    std::optional<WholeSize> size() const { return test::serverSize(xvfb_->display(), window_); }

    std::optional<WholeSize> settledSize() const { return test::settledSize(xvfb_->display(), window_); }

    QPoint origin() const { return test::originOf(*other_, window_); }

    // Where the window is and its size, once the window manager and the program are done.
    std::optional<test::ScreenRect> settledPlace() const {
        const auto place = [&]() -> std::optional<test::ScreenRect> {
            const auto now = size();
            if (!now) return std::nullopt;
            const QPoint at = origin();
            return test::ScreenRect{at.x(), at.y(), now->width, now->height};
        };
        std::optional<test::ScreenRect> before = place(), now;
        test::eventually([&] {
            std::this_thread::sleep_for(150ms);
            now = place();
            return std::exchange(before, now) == now;
        });
        return now;
    }
    QImage screen() const { return test::screenImage(*other_); }

    // The screen once it stands still (alike through a second of reads, so
    // that a scroll bar's fade or a page's move has ended), read before the
    // probe; then the frame the probe writes, drawn anew only if the page
    // changed. What differs between them, the screen is kept as `step`. A
    // stale frame stands still for good.
    double staleShareAfter(const std::string& step) {
        QImage now = screen();
        int alike = 0;
        test::eventually([&] {
            std::this_thread::sleep_for(200ms);
            QImage next = screen();
            alike = next == now ? alike + 1 : 0;
            now = std::move(next);
            return alike >= 5;
        });
        const QPoint at = origin();
        probe_->take(step);
        const QImage frame(QString::fromStdString((home_.path() / "probe" / (step + ".png")).string()));
        const auto folder = test::screenshots / "main-window-screen";
        std::filesystem::create_directories(folder);
        now.save(QString::fromStdString((folder / (nameOf(GetParam()) + "-" + step + ".png")).string()));
        if (frame.isNull()) return 1.0;
        return test::differingShare(now, at, frame);
    }

    test::TempDir home_;
    std::unique_ptr<test::XvfbServer> xvfb_;
    std::unique_ptr<test::WindowManager> manager_;
    std::unique_ptr<test::SpawnedProgram> app_;
    std::unique_ptr<test::Probe> probe_;
    std::unique_ptr<test::XcbConnection> other_;
    std::uint32_t window_ = 0;
};

TEST_P(MainWindowScreen, TheScreenShowsTheFrameOfTheWindowsSizeAfterEachChange) {
    const std::string display = xvfb_->display();
    struct Change {
        std::string step;
        std::function<bool()> make;
    };
    std::vector<Change> changes;
    for (const WholeSize to : {WholeSize{900, 1000}, WholeSize{320, 480}, WholeSize{320, 860}, WholeSize{430, 860}})
        changes.push_back({"resize-" + std::to_string(to.width) + "x" + std::to_string(to.height),
                           [=, this] { return test::requestConfigure(display, window_, to); }});
    if (GetParam().manager) {
        changes.push_back({"maximise", [=, this] { return test::askWindowManagerToMaximise(display, window_, true); }});
        changes.push_back({"restore", [=, this] { return test::askWindowManagerToMaximise(display, window_, false); }});
        changes.push_back({"drag", [=, this] {
                               const QPoint at = origin();
                               const auto now = size();
                               return now && test::altRightDrag(display, at.x() + now->width - 5, at.y() + now->height - 5,
                                                                at.x() + 700, at.y() + 650);
                           }});
    }
    // Shown and drawn once.
    probe_->take("first");
    ASSERT_LT(staleShareAfter("start"), maxStaleShare);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.step);
        const auto before = size();
        ASSERT_TRUE(change.make());
        test::eventually([&] { return size() != before; });
        const auto settled = settledSize();
        ASSERT_TRUE(settled);
        EXPECT_LT(staleShareAfter(change.step), maxStaleShare) << "the screen shows another frame at " << *settled;
    }
}

// The window manager owns the window's geometry in the states it sets: a
// maximise or fullscreen, by the user's double click on the title bar or a
// pager's request, then a restore, brings back the size and place the
// window had before, three times over; the screen shows the frame of each
// size, the maximised one included.
class MaximiseAndRestore : public MainWindowScreen {};

TEST_P(MaximiseAndRestore, TheSizeAndPlaceBeforeComeBack) {
    const std::string display = xvfb_->display();
    const struct {
        std::string way;
        std::function<bool(bool)> make;
    } ways[] = {
        {"double-click-1", [&](bool) { return test::doubleClickTitle(display, window_); }},
        {"double-click-2", [&](bool) { return test::doubleClickTitle(display, window_); }},
        {"double-click-3", [&](bool) { return test::doubleClickTitle(display, window_); }},
        {"pager", [&](bool on) { return test::askWindowManagerToMaximise(display, window_, on); }},
        {"fullscreen",
         [&](bool on) { return test::askWindowManagerForState(display, window_, on, {"_NET_WM_STATE_FULLSCREEN"}); }},
    };
    probe_->take("first");
    const auto before = settledPlace();
    ASSERT_TRUE(before);
    std::cout << "before: " << *before << std::endl;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        ASSERT_TRUE(way.make(true));
        EXPECT_TRUE(test::eventually([&] { return size() && size()->width > before->width; })) << size();
        const auto large = settledPlace();
        ASSERT_TRUE(large);
        EXPECT_LT(staleShareAfter(way.way + "-on"), maxStaleShare) << "the screen shows another frame at " << *large;
        ASSERT_TRUE(way.make(false));
        EXPECT_TRUE(test::eventually([&] { return size() && size()->width < large->width; })) << size();
        const auto after = settledPlace();
        ASSERT_TRUE(after);
        std::cout << way.way << ": " << *large << ", then " << *after << std::endl;
        EXPECT_EQ(*after, *before);
        EXPECT_LT(staleShareAfter(way.way + "-off"), maxStaleShare) << "the screen shows another frame at " << *after;
    }
}

INSTANTIATE_TEST_SUITE_P(SkinsAndDesktops, MaximiseAndRestore,
                         ::testing::Values(ScreenCase{"", true, "1400x1100"}, ScreenCase{"qv", true, "1400x1100"},
                                           ScreenCase{"zr", true, "1400x1100"}, ScreenCase{"", true, "800x600"},
                                           ScreenCase{"", true, "1280x800"}, ScreenCase{"", true, "1920x1080"}),
                         [](const ::testing::TestParamInfo<ScreenCase>& run) { return nameOf(run.param); });

INSTANTIATE_TEST_SUITE_P(Skins, MainWindowScreen,
                         ::testing::Values(ScreenCase{"", false}, ScreenCase{"", true}, ScreenCase{"qv", false},
                                           ScreenCase{"qv", true}, ScreenCase{"zr", false}, ScreenCase{"zr", true}),
                         [](const ::testing::TestParamInfo<ScreenCase>& run) { return nameOf(run.param); });

}  // namespace
}  // namespace tabloom::mainwindowscreentest
