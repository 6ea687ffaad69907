// The real program's main window appears with its first frame: another X
// client that reads the window the moment it is mapped, under a window
// manager (openbox) on a machine at four busy processes per CPU, finds the
// page, never a black window waiting for the program to draw.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <signal.h>

#include <QImage>
#include <QString>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/ProgramPaths.h"
#include "shell/WindowProbe.h"
#include "support/BusyCores.h"
#include "support/DrawnFrame.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"
#include "support/WindowManager.h"
#include "support/XcbConnection.h"
#include "support/XvfbServer.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

bool ownedBy(const test::XcbConnection& connection, xcb_window_t window, xcb_atom_t pidAtom, pid_t pid) {
    test::XcbReply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(connection.xcb,
                               xcb_get_property(connection.xcb, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &std::free);
    return property && xcb_get_property_value_length(property.get()) == 4 &&
           *static_cast<const std::uint32_t*>(xcb_get_property_value(property.get())) == std::uint32_t(pid);
}

// The window of `pid` at or under `window` (a frame the window manager put it in); 0 when none.
xcb_window_t windowOf(const test::XcbConnection& connection, xcb_window_t window, xcb_atom_t pidAtom, pid_t pid) {
    if (ownedBy(connection, window, pidAtom, pid)) return window;
    test::XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection.xcb, xcb_query_tree(connection.xcb, window), nullptr), &std::free);
    if (!tree) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int index = 0; index < xcb_query_tree_children_length(tree.get()); ++index)
        if (const xcb_window_t found = windowOf(connection, children[index], pidAtom, pid)) return found;
    return 0;
}

double nonBlackShare(const QImage& image) {
    qint64 lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) lit += (image.pixel(x, y) & 0xffffff) != 0;
    return image.isNull() ? 0 : double(lit) / (double(image.width()) * image.height());
}

TEST(FirstFrameLoaded, TheWindowIsSeenWithItsPageTheMomentItIsMapped) {
    test::XvfbServer xvfb("1280x1024x24");
    if (xvfb.display().empty()) GTEST_SKIP() << "no Xvfb";
    test::WindowManager manager(xvfb.display());
    ASSERT_TRUE(manager.ready()) << "openbox did not start";
    const test::BusyCores load(4);
    test::XcbConnection watch(xvfb.display());
    ASSERT_TRUE(watch.ok());
    const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(watch.xcb, watch.root(), XCB_CW_EVENT_MASK, mask);
    ASSERT_TRUE(watch.sync());
    const xcb_atom_t pidAtom = test::atom(watch, "_NET_WM_PID");
    int withPage = 0;
    constexpr int starts = 10;
    for (int start = 1; start <= starts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const test::TempDir home;
        const auto app = test::startProbed(home.path(), xvfb.display(), "");
        QImage seen;
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (seen.isNull() && std::chrono::steady_clock::now() < until && !app->wait(0ms)) {
            xcb_generic_event_t* event = xcb_poll_for_event(watch.xcb);
            if (!event) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                // At once: what shows the moment the window (or its frame) is mapped.
                const auto* mapped = reinterpret_cast<const xcb_map_notify_event_t*>(event);
                if (const xcb_window_t window = windowOf(watch, mapped->window, pidAtom, app->pid()))
                    seen = test::windowImage(watch, window);
            }
            std::free(event);
        }
        ASSERT_FALSE(seen.isNull()) << "no window seen mapped\n" << app->errors();
        const double share = nonBlackShare(seen);
        std::cout << "start " << start << ": " << seen.width() << "x" << seen.height() << ", " << int(share * 100)
                  << "% not black" << std::endl;
        const auto folder = test::screenshots / "first-frame";
        std::filesystem::create_directories(folder);
        seen.save(QString::fromStdString((folder / ("mapped-" + std::to_string(start) + ".png")).string()));
        withPage += share > 0.5;
        app->signal(SIGTERM);
        EXPECT_TRUE(app->wait(60s).has_value());
        // Nothing of this start is left for the next to see.
        while (xcb_generic_event_t* event = xcb_poll_for_event(watch.xcb)) std::free(event);
    }
    EXPECT_EQ(withPage, starts) << "the window was seen black at its start";
}

}  // namespace
}  // namespace tabloom
