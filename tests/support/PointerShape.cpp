/*
 * Asks the X server, through XFixes, for the current cursor image and name, and measures the box
 * around its non-transparent pixels; either reply failing, or a server below XFixes 2, gives no
 * result.
 */
#include "support/PointerShape.h"

#include <xcb/xfixes.h>

#include <algorithm>

namespace tabloom::test {

std::optional<PointerShape> pointerShape(const XcbConnection& connection) {
    // A client must name the version it speaks before the server answers it.
    XcbReply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(connection.xcb, xcb_xfixes_query_version(connection.xcb, 4, 0), nullptr),
        &std::free);
    // The code needs XFixes major version 2 or later; a missing reply is treated the same way.
    if (!version || version->major_version < 2) return std::nullopt;
    XcbReply<xcb_xfixes_get_cursor_image_and_name_reply_t> image(
        xcb_xfixes_get_cursor_image_and_name_reply(connection.xcb,
                                                   xcb_xfixes_get_cursor_image_and_name(connection.xcb), nullptr),
        &std::free);
    if (!image) return std::nullopt;
    PointerShape shape;
    shape.serial = image->cursor_serial;
    shape.name.assign(xcb_xfixes_get_cursor_image_and_name_name(image.get()),
                      static_cast<std::size_t>(xcb_xfixes_get_cursor_image_and_name_name_length(image.get())));
    // Each pixel is a 32-bit ARGB value, its alpha in the top byte.
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_and_name_cursor_image(image.get());
    // Starts with an empty box: left and top past the far edges, right and bottom at -1, so any
    // opaque pixel narrows it.
    int left = image->width, right = -1, top = image->height, bottom = -1;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            if (pixels[y * image->width + x] >> 24) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // With no opaque pixel right stays -1 and the drawn size stays 0 by 0.
    if (right >= 0) {
        // For example opaque pixels from x 3 to 8 and y 2 to 10 give 6 by 9.
        shape.drawnWidth = right - left + 1;
        shape.drawnHeight = bottom - top + 1;
    }
    return shape;
}

}  // namespace tabloom::test
