#include "platform/desktop/CrossingWatch.h"

#include <gtest/gtest.h>
#include <xcb/xinput.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "support/XcbConnection.h"
#include "support/XvfbServer.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

using Event = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;

// What the window's owner heard, in order: crossings of the window, and
// where the pointer moved in it.
struct Heard {
    std::vector<Event> crossings;
    std::size_t crossingsBeforeTheMove = 0;
    std::uint32_t moveTime = 0;
};

void resize(const test::XcbConnection& connection, xcb_window_t window, std::uint32_t side) {
    const std::uint32_t size[] = {side, side};
    xcb_configure_window(connection.xcb, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
}

// Another program resizes the window under the still pointer, so that the
// pointer leaves and enters it each time; each crossing in a millisecond of
// the server's own, as a resize at a time makes them.
void storm(const test::XcbConnection& other, xcb_window_t window) {
    for (int round = 0; round < 20; ++round) {
        resize(other, window, round % 2 ? 100 : 1);
        ASSERT_TRUE(other.sync());
        std::this_thread::sleep_for(2ms);
    }
}

// The owner's crossings, read late, after a storm of them: all but the
// newest are moot, those before the pointer moved in the window excepted.
TEST(CrossingWatch, OfCrossingsReadLateAllButTheNewestAreMootExceptThoseBeforeAMove) {
    const test::XvfbServer server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    const test::XcbConnection owner(server.display()), other(server.display());
    ASSERT_TRUE(owner.ok() && other.ok());
    const xcb_window_t window = xcb_generate_id(owner.xcb);
    xcb_create_window(owner.xcb, XCB_COPY_FROM_PARENT, window, owner.root(), 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(owner.xcb, window);
    // As the toolkit selects them.
    const test::XcbReply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(owner.xcb, xcb_input_xi_query_version(owner.xcb, 2, 2), nullptr), &std::free);
    ASSERT_TRUE(version) << "no XInput 2";
    struct {
        xcb_input_event_mask_t head{XCB_INPUT_DEVICE_ALL_MASTER, 1};
        std::uint32_t mask = XCB_INPUT_XI_EVENT_MASK_ENTER | XCB_INPUT_XI_EVENT_MASK_LEAVE |
                             XCB_INPUT_XI_EVENT_MASK_MOTION | XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS;
    } selection;
    xcb_input_xi_select_events(owner.xcb, window, 1, &selection.head);
    ASSERT_TRUE(owner.sync());
    const plat::CrossingWatch watch(server.display(), window);
    xcb_warp_pointer(other.xcb, XCB_NONE, other.root(), 0, 0, 0, 0, 50, 50);

    ASSERT_NO_FATAL_FAILURE(storm(other, window));
    xcb_warp_pointer(other.xcb, XCB_NONE, other.root(), 0, 0, 0, 0, 60, 60);
    ASSERT_NO_FATAL_FAILURE(storm(other, window));

    // Only now does the owner read.
    Heard heard;
    const std::uint8_t opcode = xcb_get_extension_data(owner.xcb, &xcb_input_id)->major_opcode;
    ASSERT_TRUE(owner.sync());
    while (xcb_generic_event_t* event = xcb_poll_for_event(owner.xcb)) {
        Event owned(event, &std::free);
        const auto* input = reinterpret_cast<const xcb_input_enter_event_t*>(event);
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC || input->extension != opcode) continue;
        // The last move: the first is the pointer's arrival.
        if (input->event_type == XCB_INPUT_MOTION) {
            heard.crossingsBeforeTheMove = heard.crossings.size();
            heard.moveTime = input->time;
        } else if (input->event_type == XCB_INPUT_ENTER || input->event_type == XCB_INPUT_LEAVE) {
            heard.crossings.push_back(std::move(owned));
        }
    }
    // The pointer's arrival, then forty, with the move between.
    ASSERT_GE(heard.crossings.size(), 40u);
    ASSERT_GT(heard.crossingsBeforeTheMove, 0u);
    ASSERT_LT(heard.crossingsBeforeTheMove, heard.crossings.size());

    // Once the watch has heard the newest, the one before it is moot.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!watch.moot(heard.crossings[heard.crossings.size() - 2].get()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    int moot = 0;
    for (std::size_t index = 0; index < heard.crossings.size(); ++index) {
        const auto* crossing = reinterpret_cast<const xcb_input_enter_event_t*>(heard.crossings[index].get());
        const bool newest = index + 1 == heard.crossings.size();
        // Within the move's millisecond it may have come before the move or after.
        if (index >= heard.crossingsBeforeTheMove && crossing->time == heard.moveTime) continue;
        SCOPED_TRACE("crossing " + std::to_string(index) + " of " + std::to_string(heard.crossings.size()));
        EXPECT_EQ(watch.moot(crossing), !newest && index >= heard.crossingsBeforeTheMove);
        moot += watch.moot(crossing);
    }
    EXPECT_GE(moot, 10);
}

TEST(CrossingWatch, WithoutADisplayNoCrossingIsMoot) {
    const plat::CrossingWatch watch(":99999", 1);
    xcb_input_enter_event_t crossing{};
    crossing.response_type = XCB_GE_GENERIC;
    crossing.event_type = XCB_INPUT_LEAVE;
    crossing.event = 1;
    EXPECT_FALSE(watch.moot(&crossing));
}

}  // namespace
}  // namespace tabloom
