#include "platform/desktop/CloseWatch.h"

#include <pthread.h>
#include <sys/socket.h>
#include <xcb/record.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/desktop/XcbReply.h"

namespace tabloom::plat {
namespace {

// A record's category: what the server sent to the client recorded, and
// the first reply, once the context records.
constexpr std::uint8_t fromServer = 0;
constexpr std::uint8_t startOfData = 4;

}  // namespace

CloseWatch::CloseWatch(const std::string& display, std::uint32_t window, std::function<void()> closed)
    : window_(window), closed_(std::move(closed)) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    const xcb_query_extension_reply_t* record = xcb_get_extension_data(connection_, &xcb_record_id);
    const auto protocols = internAtom(connection_, "WM_PROTOCOLS");
    const auto deleteWindow = internAtom(connection_, "WM_DELETE_WINDOW");
    if (!record || !record->present || !protocols || !deleteWindow) return;
    // The client that owns the window, named by the window; only the events delivered to it.
    const xcb_record_client_spec_t owner = window;
    xcb_record_range_t range{};
    range.delivered_events = {XCB_CLIENT_MESSAGE, XCB_CLIENT_MESSAGE};
    const std::uint32_t context = xcb_generate_id(connection_);
    const auto made = ownedReply(xcb_request_check(
        connection_, xcb_record_create_context_checked(connection_, context, 0, 1, 1, &owner, &range)));
    if (made) return;
    // One request, answered by a reply for each record until the context
    // ends; the first says it records, so that no close is missed after this.
    const xcb_record_enable_context_cookie_t records = xcb_record_enable_context(connection_, context);
    const auto started = ownedReply(xcb_record_enable_context_reply(connection_, records, nullptr));
    if (!started || started->category != startOfData) return;
    thread_ = std::thread([this, records, protocols = *protocols, deleteWindow = *deleteWindow] {
        pthread_setname_np(pthread_self(), "tabloom.close");
        listen(records.sequence, protocols, deleteWindow);
    });
}

CloseWatch::~CloseWatch() {
    // Ends the thread's wait for the next record.
    if (thread_.joinable()) ::shutdown(xcb_get_file_descriptor(connection_), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    xcb_disconnect(connection_);
}

void CloseWatch::listen(unsigned int sequence, std::uint32_t protocols, std::uint32_t deleteWindow) {
    const xcb_record_enable_context_cookie_t records{sequence};
    while (const auto reply = ownedReply(xcb_record_enable_context_reply(connection_, records, nullptr))) {
        if (reply->category != fromServer) continue;
        const std::uint8_t* data = xcb_record_enable_context_data(reply.get());
        const int length = xcb_record_enable_context_data_length(reply.get());
        // Events of 32 bytes each, in the order the server delivered them.
        for (int at = 0; at + 32 <= length; at += 32) {
            xcb_client_message_event_t event;
            std::memcpy(&event, data + at, sizeof event);
            // The top bit marks an event sent by another client, as a window manager's is.
            if ((event.response_type & 0x7f) != XCB_CLIENT_MESSAGE || event.format != 32) continue;
            if (event.window == window_ && event.type == protocols && event.data.data32[0] == deleteWindow) closed_();
        }
    }
}

}  // namespace tabloom::plat
