/*
 * Wraps an xcb connection so it closes when the object goes, and adds helpers that intern atoms
 * and build 32-bit client messages. Each helper waits for the server's reply.
 */
#include "support/XcbConnection.h"

#include <cstring>

namespace tabloom::test {

// xcb_connect returns a connection object even on failure, so callers check ok(), and the
// destructor disconnects in either case.
XcbConnection::XcbConnection(const std::string& display) : xcb(xcb_connect(display.c_str(), nullptr)) {}

XcbConnection::~XcbConnection() { xcb_disconnect(xcb); }

bool XcbConnection::ok() const { return xcb_connection_has_error(xcb) == 0; }

// The root window of the connection's first screen.
xcb_window_t XcbConnection::root() const { return xcb_setup_roots_iterator(xcb_get_setup(xcb)).data->root; }

bool XcbConnection::sync() const {
    XcbReply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr),
                                                &std::free);
    return reply != nullptr;
}

xcb_atom_t atom(const XcbConnection& connection, const char* name) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection.xcb, xcb_intern_atom(connection.xcb, 0, std::strlen(name), name), nullptr),
        &std::free);
    // only_if_exists is 0, so the server creates a missing atom; NONE comes back only when the
    // request itself failed.
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_client_message_event_t clientMessage(const XcbConnection& connection, xcb_window_t window, const char* type) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(connection, type);
    return event;
}

}  // namespace tabloom::test
