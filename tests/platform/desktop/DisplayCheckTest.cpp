#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>
#include <map>
#include <memory>

#include "platform/desktop/DisplayCheck.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

namespace tabloom {
namespace {

TEST(DisplayCheck, TheWindowNeedsAnX11DisplayUnlessAnotherPlugInWasChosen) {
    using Environment = std::map<std::string, std::string>;
    struct Case {
        std::vector<std::string> arguments;
        Environment environment;
        // The text the problem starts with; "" when there is none.
        std::string problem;
    };
    const std::string missing = "tabloom needs an X11 display, and DISPLAY is not set.";
    const std::string closed = "tabloom needs an X11 display and cannot open \":7\".";
    const Case cases[] = {
        {{"tabloom"}, {{"DISPLAY", ":0"}}, ""},
        {{"tabloom"}, {}, missing},
        {{"tabloom"}, {{"DISPLAY", ""}}, missing},
        {{"tabloom"}, {{"DISPLAY", ":7"}}, closed},
        // X11 chosen by name, with options too.
        {{"tabloom"}, {{"QT_QPA_PLATFORM", "xcb"}}, missing},
        {{"tabloom"}, {{"QT_QPA_PLATFORM", "xcb:nograb"}}, missing},
        // Tests and screenshots run without a screen.
        {{"tabloom"}, {{"QT_QPA_PLATFORM", "offscreen"}}, ""},
        {{"tabloom", "-platform", "offscreen"}, {}, ""},
        // Qt's own argument wins over the variable; ours ("--platform") is a game platform.
        {{"tabloom", "-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, missing},
        {{"tabloom", "--platform", "offscreen"}, {}, missing},
        // A Wayland session that runs no XWayland.
        {{"tabloom"}, {{"WAYLAND_DISPLAY", "wayland-0"}}, "tabloom needs an X11 display, and this Wayland session offers none"},
        {{"tabloom"}, {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, ""},
    };
    for (const Case& c : cases) {
        const auto problem = plat::displayProblem(
            c.arguments,
            [&](const std::string& name) -> std::optional<std::string> {
                const auto found = c.environment.find(name);
                if (found == c.environment.end()) return std::nullopt;
                return found->second;
            },
            [](const std::string& display) { return display == ":0"; });
        const std::string context = testing::PrintToString(c.arguments) + " " + testing::PrintToString(c.environment);
        if (c.problem.empty()) {
            EXPECT_EQ(problem, std::nullopt) << context;
        } else {
            ASSERT_TRUE(problem) << context;
            EXPECT_TRUE(problem->starts_with(c.problem)) << *problem;
            // Every refusal says how to run without a screen.
            EXPECT_NE(problem->find("xvfb-run -a scripts/run"), std::string::npos) << *problem;
        }
    }
}

// The window opens on X11 whatever the session or the user names, and a
// name of the user's that is not followed is said; Qt's offscreen platform,
// which draws on no display, is kept.
TEST(DisplayCheck, TheToolkitIsAskedForX11) {
    using Environment = std::map<std::string, std::string>;
    using Arguments = std::vector<std::string>;
    struct Case {
        Arguments arguments;
        Environment environment;
        Arguments toolkit;
        std::string note;
    };
    const std::string fromVariable = "tabloom: QT_QPA_PLATFORM=";
    const std::string notDrawnOn = " names a platform tabloom does not draw on; it opens its window on X11.";
    const Case cases[] = {
        {{"tabloom"}, {}, {"tabloom", "-platform", "xcb"}, ""},
        // Qt would take Wayland here, where its plug-in is installed.
        {{"tabloom"}, {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {"tabloom", "-platform", "xcb"}, ""},
        {{"tabloom"}, {{"QT_QPA_PLATFORM", "wayland"}}, {"tabloom", "-platform", "xcb"}, fromVariable + "wayland" + notDrawnOn},
        {{"tabloom"}, {{"QT_QPA_PLATFORM", "wayland;xcb"}}, {"tabloom", "-platform", "xcb"}, fromVariable + "wayland;xcb" + notDrawnOn},
        {{"tabloom", "-display", ":3", "-platform", "wayland-egl"},
         {},
         {"tabloom", "-platform", "xcb", "-display", ":3"},
         "tabloom: -platform wayland-egl" + notDrawnOn},
        // Qt's own argument wins over the variable, and its last one over the others.
        {{"tabloom", "-platform", "xcb", "-platform", "eglfs"}, {{"QT_QPA_PLATFORM", "xcb"}}, {"tabloom", "-platform", "xcb"},
         "tabloom: -platform eglfs" + notDrawnOn},
        // X11 already, with its options; and the offscreen platform.
        {{"tabloom"}, {{"QT_QPA_PLATFORM", "xcb"}}, {"tabloom"}, ""},
        {{"tabloom", "-platform", "xcb:nograb"}, {{"QT_QPA_PLATFORM", "wayland"}}, {"tabloom", "-platform", "xcb:nograb"}, ""},
        {{"tabloom"}, {{"QT_QPA_PLATFORM", "offscreen"}}, {"tabloom"}, ""},
        {{"tabloom", "-platform", "offscreen"}, {{"QT_QPA_PLATFORM", "wayland"}}, {"tabloom", "-platform", "offscreen"}, ""},
    };
    for (const Case& c : cases) {
        const auto chosen = plat::toolkitPlatform(c.arguments, [&](const std::string& name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            if (found == c.environment.end()) return std::nullopt;
            return found->second;
        });
        SCOPED_TRACE(testing::PrintToString(c.arguments) + " " + testing::PrintToString(c.environment));
        EXPECT_EQ(chosen.arguments, c.toolkit);
        EXPECT_EQ(chosen.note, c.note);
    }
}

TEST(DisplayCheck, ADisplayThatNobodyServesDoesNotOpen) {
    plat::X11DisplayHold check;
    EXPECT_FALSE(check.open(":65123"));
}

// Ten starts at once on a fresh server that resets when its last client
// leaves, as Xvfb and xinit do by default: each holds its check's connection
// until its toolkit's own is up, so no check leaves the server clientless
// while the others still set theirs up. Five such servers.
TEST(DisplayCheck, StartsAtOnceAllOpenADisplayThatResetsWhenItsLastClientLeaves) {
    constexpr int servers = 5;
    constexpr int starts = 10;
    int refused = 0;
    int toolkitFailed = 0;
    // Unless XAUTHORITY names the cookie file, libXau writes its name into
    // one buffer at each connection, unguarded: ten threads of one process
    // would race there (a program connects from one). These servers ask for
    // no cookie.
    const test::TempDir home;
    ::setenv("XAUTHORITY", (home.path() / "no-cookies").c_str(), 1);
    for (int round = 0; round < servers; ++round) {
        const test::XvfbServer server("640x480x24", test::XvfbServer::Reset::whenLastClientLeaves);
        if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
        std::latch ready(starts);
        std::latch done(starts);
        std::atomic<int> roundRefused{0};
        std::atomic<int> roundFailed{0};
        std::vector<std::thread> threads;
        for (int start = 0; start < starts; ++start)
            threads.emplace_back([&] {
                plat::X11DisplayHold check;
                ready.arrive_and_wait();
                if (!check.open(server.display())) {
                    ++roundRefused;
                    done.count_down();
                    return;
                }
                xcb_connection_t* toolkit = xcb_connect(server.display().c_str(), nullptr);
                check.release();
                if (xcb_connection_has_error(toolkit) != 0) ++roundFailed;
                // The program runs on beside the others' starts.
                done.arrive_and_wait();
                xcb_disconnect(toolkit);
            });
        for (auto& thread : threads) thread.join();
        refused += roundRefused;
        toolkitFailed += roundFailed;
    }
    ::unsetenv("XAUTHORITY");
    EXPECT_EQ(refused, 0) << "of " << servers * starts << " checks";
    EXPECT_EQ(toolkitFailed, 0) << "of " << servers * starts << " toolkit connections";
}

// Seen on the connection the program keeps, before anything reads its end.
TEST(DisplayCheck, AConnectionIsLostOnceItsServerHasGone) {
    auto server = std::make_unique<test::XvfbServer>();
    if (server->display().empty()) GTEST_SKIP() << "no Xvfb";
    xcb_connection_t* connection = xcb_connect(server->display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    // A reply waiting unread is no hang-up.
    const xcb_get_input_focus_cookie_t asked = xcb_get_input_focus(connection);
    xcb_flush(connection);
    EXPECT_FALSE(plat::x11ConnectionLost(connection));
    std::free(xcb_get_input_focus_reply(connection, asked, nullptr));
    EXPECT_FALSE(plat::x11ConnectionLost(connection));

    server.reset();
    EXPECT_TRUE(plat::x11ConnectionLost(connection));
    xcb_disconnect(connection);
}

}  // namespace
}  // namespace tabloom
