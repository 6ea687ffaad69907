// The real program's main window under a window manager that keeps size
// hints (openbox), as on a desktop: it starts at its usual size where the
// screen holds it and within the screen, frame and all, where it does not,
// its hints carry its least size and the desktop less its frame, and the
// window manager's own resize, the user's drag and a maximise included,
// keeps them and is drawn. The screens
// land in build/<preset>/ui-screenshots/size-limits.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/Eventually.h"
#include "shell/ProgramPaths.h"
#include "shell/ProgramUnderManager.h"
#include "shell/WindowProbe.h"
#include "support/AppBundle.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"
#include "support/WindowManager.h"
#include "support/WindowManagerView.h"
#include "support/XWindows.h"
#include "support/XvfbServer.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using test::WholeSize;

// The unsigned program on a screen of `screen` with openbox, its probe on.
class MainWindowUnderManager : public ::testing::Test, public test::ProgramUnderManager {
protected:
    void start(const std::string& screen) {
        ASSERT_NO_FATAL_FAILURE(startUnderManager(screen));
        if (IsSkipped()) return;
        // Once the window manager has placed it and the first frame is drawn.
        ASSERT_TRUE(drawnAtItsSize("start"));
    }

    std::optional<WholeSize> size() const { return test::serverSize(xvfb_->display(), window_); }

    // The size the window settles at, after what the window manager did.
    std::optional<WholeSize> settledSize() const {
        std::optional<WholeSize> before = size(), now;
        test::eventually([&] {
            std::this_thread::sleep_for(150ms);
            now = size();
            return std::exchange(before, now) == now;
        });
        return now;
    }

    // The program draws the window at `wanted`, and the screen is kept as `step`.
    // On a loaded machine the program may not yet have heard of the size
    // the X server holds: the probe is taken again until it has.
    bool drawnAt(WholeSize wanted, const std::string& step) {
        return test::eventually([&] { return drawnOnce(wanted, step); });
    }

    // Drawn at the size the window has, whichever it settles at.
    bool drawnAtItsSize(const std::string& step) {
        return test::eventually([&] {
            const auto now = size();
            return now && drawnOnce(*now, step);
        });
    }

    bool drawnOnce(WholeSize wanted, const std::string& step) {
        const auto items = probe_->take(step);
        const QImage drawn(QString::fromStdString((home_.path() / "probe" / (step + ".png")).string()));
        const auto folder = test::screenshots / "size-limits";
        std::filesystem::create_directories(folder);
        drawn.save(QString::fromStdString((folder / ("main-under-manager-" + step + ".png")).string()));
        return items.count("rootScreen") && drawn.width() == wanted.width && drawn.height() == wanted.height;
    }

};

// On a screen that holds it, the window starts at 430x860; the window
// manager's resize, whoever asks for it, keeps it between its least size
// and the screen, maximising fills the screen's free area, and each size is
// drawn whole.
TEST_F(MainWindowUnderManager, TheWindowManagersResizeAndMaximiseKeepTheLimits) {
    ASSERT_NO_FATAL_FAILURE(start("1280x1024x24"));
    if (IsSkipped()) return;
    EXPECT_EQ(size(), (WholeSize{430, 860}));
    const auto hints = test::normalHints(xvfb_->display(), window_);
    ASSERT_TRUE(hints);
    EXPECT_EQ(hints->minimum, (WholeSize{320, 480}));
    // The desktop less the frame.
    const auto framed = test::framedWindow(xvfb_->display(), window_);
    ASSERT_TRUE(framed);
    EXPECT_EQ(hints->maximum, (WholeSize{1280 - (framed->width - 430), 1024 - (framed->height - 860)}));

    const WholeSize least{320, 480};
    const struct {
        std::string way;
        WholeSize asked;
        std::function<bool(WholeSize)> ask;
    } attempts[] = {
        {"configure", {1, 1}, [&](WholeSize to) { return test::requestConfigure(xvfb_->display(), window_, to); }},
        {"pager", {65535, 65535}, [&](WholeSize to) { return test::askWindowManagerToResize(xvfb_->display(), window_, to); }},
        // The user's Alt and right button from the lower right corner, as far as the screen's top left.
        {"drag", {1, 1}, [&](WholeSize) {
             const auto at = size();
             return test::altRightDrag(xvfb_->display(), at->width - 5, at->height - 5, 0, 0);
         }},
    };
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.way);
        ASSERT_TRUE(test::requestConfigure(xvfb_->display(), window_, {600, 700}));
        ASSERT_TRUE(test::eventually([&] { return size() == WholeSize{600, 700}; })) << size();
        ASSERT_TRUE(attempt.ask(attempt.asked));
        const auto settled = settledSize();
        ASSERT_TRUE(settled);
        if (attempt.asked.width == 1) {
            EXPECT_EQ(*settled, least);
        } else {
            EXPECT_GE(settled->width, 600) << *settled;
            EXPECT_LE(settled->width, 1280) << *settled;
            EXPECT_LE(settled->height, 1024) << *settled;
        }
        EXPECT_TRUE(drawnAt(*settled, attempt.way));
    }

    ASSERT_TRUE(test::askWindowManagerToMaximise(xvfb_->display(), window_, true));
    ASSERT_TRUE(test::eventually([&] { return size() && size()->width >= 1200; })) << size();
    const auto maximised = settledSize();
    ASSERT_TRUE(maximised);
    std::cout << "maximised to " << *maximised << std::endl;
    EXPECT_LE(maximised->width, 1280) << *maximised;
    EXPECT_GE(maximised->height, 900) << *maximised;
    EXPECT_LE(maximised->height, 1024) << *maximised;
    EXPECT_TRUE(drawnAt(*maximised, "maximised"));
    const WholeSize before = *size();
    ASSERT_TRUE(test::askWindowManagerToMaximise(xvfb_->display(), window_, false));
    EXPECT_TRUE(test::eventually([&] { return size() && size() != before; })) << size();
    EXPECT_TRUE(drawnAtItsSize("restored"));
}

// The desktops of a small laptop, a common laptop and a desktop screen.
class WholeWindowUnderManager : public MainWindowUnderManager, public ::testing::WithParamInterface<std::string> {
protected:
    std::optional<test::ScreenRect> framed() const { return test::framedWindow(xvfb_->display(), window_); }

    // Where the window manager leaves the window and its frame once it and
    // the program are done: on a loaded machine the program may take a while
    // to follow the frame the window manager put around it, so the frame is
    // first given the time to come within `root`.
    std::optional<test::ScreenRect> settledFrame(WholeSize root) const {
        test::eventually([&] {
            const auto now = framed();
            return now && within(*now, root);
        });
        std::optional<test::ScreenRect> before = framed(), now;
        test::eventually([&] {
            std::this_thread::sleep_for(150ms);
            now = framed();
            return std::exchange(before, now) == now;
        });
        return now;
    }

    static bool within(const test::ScreenRect& frame, WholeSize root) {
        return frame.x >= 0 && frame.y >= 0 && frame.x + frame.width <= root.width &&
               frame.y + frame.height <= root.height;
    }
};

// The window with its frame is on the desktop whole: at the start, 430
// wide and as high as the desktop leaves it up to 860, and after each way
// the window manager has of making it as large as it may be. Its largest
// size is the desktop less the frame.
TEST_P(WholeWindowUnderManager, TheWindowWithItsFrameFitsTheDesktop) {
    ASSERT_NO_FATAL_FAILURE(start(GetParam() + "x24"));
    if (IsSkipped()) return;
    const auto root = test::rootSize(xvfb_->display());
    ASSERT_TRUE(root);
    const auto started = settledFrame(*root);
    ASSERT_TRUE(started);
    const auto client = size();
    ASSERT_TRUE(client);
    const WholeSize frame{started->width - client->width, started->height - client->height};
    std::cout << "started at " << *client << ", framed " << *started << " on " << *root << std::endl;
    EXPECT_GT(frame.height, 0) << "no frame read";
    EXPECT_TRUE(within(*started, *root)) << *started << " on " << *root;
    EXPECT_EQ(*client, (WholeSize{430, std::min(860, root->height - frame.height)}));
    EXPECT_TRUE(drawnAt(*client, "start-" + GetParam()));
    const auto hints = test::normalHints(xvfb_->display(), window_);
    ASSERT_TRUE(hints);
    EXPECT_EQ(hints->maximum, (WholeSize{root->width - frame.width, root->height - frame.height}));

    const struct {
        std::string way;
        std::function<bool()> ask;
    } attempts[] = {
        {"configure", [&] { return test::requestConfigure(xvfb_->display(), window_, {65535, 65535}); }},
        {"pager", [&] { return test::askWindowManagerToResize(xvfb_->display(), window_, {65535, 65535}); }},
        // The user's Alt and right button from the lower right corner, as far as the screen's.
        {"drag", [&] {
             const auto at = framed();
             return at && test::altRightDrag(xvfb_->display(), at->x + at->width - 5, at->y + at->height - 5,
                                             root->width - 1, root->height - 1);
         }},
    };
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.way);
        ASSERT_TRUE(test::requestConfigure(xvfb_->display(), window_, {400, 500}));
        ASSERT_TRUE(test::eventually([&] { return size() == WholeSize{400, 500}; })) << size();
        ASSERT_TRUE(attempt.ask());
        const auto settled = settledFrame(*root);
        ASSERT_TRUE(settled);
        std::cout << attempt.way << ": framed " << *settled << std::endl;
        EXPECT_TRUE(within(*settled, *root)) << *settled << " on " << *root;
        if (attempt.way != "drag") {
            EXPECT_EQ((WholeSize{settled->width, settled->height}), *root);
        }
        EXPECT_TRUE(drawnAtItsSize(attempt.way + "-" + GetParam()));
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, WholeWindowUnderManager, ::testing::Values("800x600", "1280x800", "1920x1080"),
                         [](const ::testing::TestParamInfo<std::string>& run) { return "Desktop" + run.param; });

}  // namespace
}  // namespace tabloom
