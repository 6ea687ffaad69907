#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tabloom::test {

// A connection of the test's own to an X display, closed when it goes.
struct XcbConnection {
    explicit XcbConnection(const std::string& display);
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;
    bool ok() const;
    xcb_window_t root() const;
    // A round trip, so that what was sent has reached the server before the
    // connection goes: a server that finds a request and the hang-up waiting
    // together may close the connection without reading the request.
    bool sync() const;

    xcb_connection_t* xcb;
};

// A reply of the server's, freed when it goes.
template <class T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// The atom named `name`; XCB_ATOM_NONE when it could not be had.
xcb_atom_t atom(const XcbConnection& connection, const char* name);

// A client message of 32-bit words about `window`, of the type named
// `type`, its data left for the caller.
xcb_client_message_event_t clientMessage(const XcbConnection& connection, xcb_window_t window, const char* type);

}  // namespace tabloom::test
