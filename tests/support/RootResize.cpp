/*
 * Resizes an X display's root window through RandR. It reads the screen's resources, switches
 * every CRTC off, then sets the screen size. Any refused step returns false.
 */
#include "support/RootResize.h"

#include <xcb/randr.h>

#include <cstdlib>

#include "support/XcbConnection.h"

namespace tabloom::test {

bool leaveRootAt(const std::string& display, WholeSize size) {
    XcbConnection connection(display);
    if (!connection.ok()) return false;
    XcbReply<xcb_randr_get_screen_resources_reply_t> resources(
        xcb_randr_get_screen_resources_reply(
            connection.xcb, xcb_randr_get_screen_resources(connection.xcb, connection.root()), nullptr),
        &std::free);
    if (!resources) return false;
    // An output on would hold the root at least at its mode's size.
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_crtcs(resources.get());
    for (int i = 0; i < resources->num_crtcs; ++i) {
        // No mode (XCB_NONE) and no outputs switches the CRTC off. The resources' config_timestamp
        // goes along, and any status but success stops the resize.
        XcbReply<xcb_randr_set_crtc_config_reply_t> off(
            xcb_randr_set_crtc_config_reply(
                connection.xcb,
                xcb_randr_set_crtc_config(connection.xcb, crtcs[i], XCB_CURRENT_TIME, resources->config_timestamp, 0,
                                          0, XCB_NONE, XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
                nullptr),
            &std::free);
        if (!off || off->status != XCB_RANDR_SET_CONFIG_SUCCESS) return false;
    }
    // At 96 dots an inch.
    const auto millimetres = [](int pixels) { return std::uint32_t(pixels * 254 / 960); };
    XcbReply<xcb_generic_error_t> error(
        xcb_request_check(connection.xcb,
                          xcb_randr_set_screen_size_checked(connection.xcb, connection.root(), size.width, size.height,
                                                            millimetres(size.width), millimetres(size.height))),
        &std::free);
    // xcb_request_check returns null when the server accepted the request.
    return !error;
}

}  // namespace tabloom::test
