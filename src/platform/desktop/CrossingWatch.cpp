#include "platform/desktop/CrossingWatch.h"

#include <pthread.h>
#include <sys/socket.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/desktop/XcbReply.h"

namespace tabloom::plat {
namespace {

// What the toolkit acts on and what can be moot: a plain crossing with no button held.
bool plain(const xcb_input_enter_event_t* crossing) {
    if (!PointerCrossings::counts(crossing->mode, crossing->detail)) return false;
    // The accessor only reads, whatever its signature says.
    auto* readable = const_cast<xcb_input_enter_event_t*>(crossing);
    const std::uint32_t* buttons = xcb_input_enter_buttons(readable);
    return std::all_of(buttons, buttons + xcb_input_enter_buttons_length(readable),
                       [](std::uint32_t held) { return held == 0; });
}

}  // namespace

CrossingWatch::CrossingWatch(const std::string& display, std::uint32_t window) : window_(window) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection_, &xcb_input_id);
    if (!xinput || !xinput->present) return;
    opcode_ = xinput->major_opcode;
    const auto version =
        ownedReply(xcb_input_xi_query_version_reply(connection_, xcb_input_xi_query_version(connection_, 2, 0), nullptr));
    if (!version || version->major_version < 2) return;
    // Every master pointer's crossings and what else it does in the window;
    // a press only one client may hear (the toolkit does), its release anyone.
    struct {
        xcb_input_event_mask_t head{XCB_INPUT_DEVICE_ALL_MASTER, 1};
        std::uint32_t mask = XCB_INPUT_XI_EVENT_MASK_ENTER | XCB_INPUT_XI_EVENT_MASK_LEAVE |
                             XCB_INPUT_XI_EVENT_MASK_MOTION | XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE;
    } selection;
    if (ownedReply(xcb_request_check(connection_,
                                xcb_input_xi_select_events_checked(connection_, window, 1, &selection.head))))
        return;
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "tabloom.cross");
        listen();
    });
}

CrossingWatch::~CrossingWatch() {
    // Ends the thread's wait for the next event.
    if (thread_.joinable()) ::shutdown(xcb_get_file_descriptor(connection_), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    xcb_disconnect(connection_);
}

bool CrossingWatch::moot(const void* event) const {
    const auto* generic = static_cast<const xcb_ge_generic_event_t*>(event);
    if (!thread_.joinable() || (generic->response_type & 0x7f) != XCB_GE_GENERIC || generic->extension != opcode_)
        return false;
    if (generic->event_type != XCB_INPUT_ENTER && generic->event_type != XCB_INPUT_LEAVE) return false;
    const auto* crossing = static_cast<const xcb_input_enter_event_t*>(event);
    if (crossing->event != window_ || !plain(crossing)) return false;
    const std::lock_guard lock(mutex_);
    return crossings_.moot(crossing->deviceid, crossing->time);
}

void CrossingWatch::listen() {
    while (const auto event = ownedReply(xcb_wait_for_event(connection_))) {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
        if ((generic->response_type & 0x7f) != XCB_GE_GENERIC || generic->extension != opcode_) continue;
        // Enter, leave, motion and release share the fields up to the window.
        const auto* input = reinterpret_cast<const xcb_input_enter_event_t*>(event.get());
        if (input->event != window_) continue;
        const bool crossing = generic->event_type == XCB_INPUT_ENTER || generic->event_type == XCB_INPUT_LEAVE;
        const std::lock_guard lock(mutex_);
        if (crossing && plain(input)) {
            crossings_.crossed(input->deviceid, input->time);
        } else {
            crossings_.acted(input->deviceid, input->time);
        }
    }
}

}  // namespace tabloom::plat
