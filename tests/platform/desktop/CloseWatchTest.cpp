#include "platform/desktop/CloseWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/XWindows.h"
#include "support/XcbConnection.h"
#include "support/XvfbServer.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

xcb_window_t makeWindow(const test::XcbConnection& owner) {
    const xcb_window_t window = xcb_generate_id(owner.xcb);
    xcb_create_window(owner.xcb, XCB_COPY_FROM_PARENT, window, owner.root(), 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    owner.sync();
    return window;
}

// The close is heard as the server delivers it, while the window's owner
// reads none of its events (a main thread busy elsewhere); another window's
// close, or another message to the window, is not a close of it.
TEST(CloseWatch, ItHearsTheCloseOfItsWindowWhileTheOwnerReadsNothing) {
    const test::XvfbServer server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    const test::XcbConnection owner(server.display());
    ASSERT_TRUE(owner.ok());
    const xcb_window_t watched = makeWindow(owner), other = makeWindow(owner);
    std::atomic<int> closes{0};
    const plat::CloseWatch watch(server.display(), watched, [&] { ++closes; });
    ASSERT_TRUE(watch.listening()) << "the server records nothing";

    const test::XcbConnection sender(server.display());
    auto ping = test::clientMessage(sender, watched, "WM_PROTOCOLS");
    ping.data.data32[0] = test::atom(sender, "_NET_WM_PING");
    xcb_send_event(sender.xcb, 0, watched, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
    ASSERT_TRUE(test::askToClose(server.display(), other));
    ASSERT_TRUE(sender.sync());
    // The close of the watched window comes after those: once it is heard, they were passed over.
    ASSERT_TRUE(test::askToClose(server.display(), watched));
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (closes.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(closes.load(), 1);
}

TEST(CloseWatch, WithoutADisplayItHearsNothingAndGoesQuietly) {
    const plat::CloseWatch watch(":99999", 1, [] { ADD_FAILURE() << "a close heard from nowhere"; });
    EXPECT_FALSE(watch.listening());
}

}  // namespace
}  // namespace tabloom
