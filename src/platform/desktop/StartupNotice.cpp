/*
 * Builds the startup-notification remove message and sends it over a short-lived X connection of
 * its own: it interns the two message atoms, makes a throwaway input-only window as the sender,
 * cuts the NUL-ended message into 20-byte client messages to the root, and makes a round trip
 * before disconnecting.
 */
#include "platform/desktop/StartupNotice.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/XcbReply.h"

namespace tabloom::plat {
namespace {

// Format-8 client-message data holds 20 bytes.
constexpr std::size_t chunkBytes = 20;


}  // namespace

std::string startupRemoveMessage(const std::string& id) {
    // An empty id, or one with a space, quote or backslash, is quoted; quotes and backslashes get
    // a backslash, so a"b gives remove: ID="a\"b".
    const bool quote = id.empty() || id.find_first_of(" \"\\") != std::string::npos;
    std::string value;
    for (char c : id) {
        if (c == '"' || c == '\\') value += '\\';
        value += c;
    }
    return "remove: ID=" + (quote ? "\"" + value + "\"" : value);
}

bool completeStartupNotification(const std::string& display, const std::string& id) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t begin = internAtom(connection, "_NET_STARTUP_INFO_BEGIN").value_or(XCB_ATOM_NONE);
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO").value_or(XCB_ATOM_NONE);
    if (!screen || begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE) {
        xcb_disconnect(connection);
        return false;
    }
    // The messages name a window of the sender; an unmapped one will do.
    const xcb_window_t sender = xcb_generate_id(connection);
    // Override-redirect keeps a window manager from acting on the window.
    const std::uint32_t overrideRedirect = 1;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, sender, screen->root, -100, -100, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    // The message ends with its NUL byte.
    const std::string message = startupRemoveMessage(id) + '\0';
    // A 25-byte message goes out as 20 bytes under the begin atom, then 5 under the other, the
    // rest zero from event{}.
    for (std::size_t offset = 0; offset < message.size(); offset += chunkBytes) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        event.type = offset == 0 ? begin : more;
        std::memcpy(event.data.data8, message.data() + offset, std::min(chunkBytes, message.size() - offset));
        xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
    xcb_destroy_window(connection, sender);
    // A round trip: the server has taken every message before we hang up.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    // A failure during any of the sends shows here as a connection error.
    const bool sent = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return sent;
}

}  // namespace tabloom::plat
