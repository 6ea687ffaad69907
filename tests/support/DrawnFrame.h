#pragma once

#include <xcb/xcb.h>

#include <QImage>
#include <QPoint>
#include <cstdlib>

#include "support/XcbConnection.h"

namespace tabloom::test {

// The whole screen as `connection`, another X client, reads it.
inline QImage screenImage(const XcbConnection& connection) {
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection.xcb)).data;
    XcbReply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(connection.xcb,
                            xcb_get_image(connection.xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, root->root, 0, 0,
                                          root->width_in_pixels, root->height_in_pixels, ~0u),
                            nullptr),
        &std::free);
    if (!image) return {};
    return QImage(xcb_get_image_data(image.get()), root->width_in_pixels, root->height_in_pixels, QImage::Format_RGB32)
        .copy();
}

// What the X server holds in `window` itself, as `connection`, another X
// client, reads it: null where the window is gone or not 32 bits a pixel.
// (A rootless XWayland keeps each window's pixels apart from the root.)
inline QImage windowImage(const XcbConnection& connection, xcb_window_t window) {
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection.xcb, xcb_get_geometry(connection.xcb, window), nullptr), &std::free);
    if (!geometry) return {};
    XcbReply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(connection.xcb,
                            xcb_get_image(connection.xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width,
                                          geometry->height, ~0u),
                            nullptr),
        &std::free);
    if (!image || image->depth < 24 || xcb_get_image_data_length(image.get()) < geometry->width * geometry->height * 4)
        return {};
    return QImage(xcb_get_image_data(image.get()), geometry->width, geometry->height, QImage::Format_RGB32).copy();
}

// Where `window`'s top left corner lies on the screen.
inline QPoint originOf(const XcbConnection& connection, xcb_window_t window) {
    XcbReply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(connection.xcb, xcb_translate_coordinates(connection.xcb, window, connection.root(), 0, 0),
                                        nullptr),
        &std::free);
    return at ? QPoint(at->dst_x, at->dst_y) : QPoint();
}

// The share of `frame`'s pixels that `screen` (as another X client reads
// it) shows otherwise, with the frame's top left corner at `origin`; only
// the part of the frame on the screen counts. A frame of another size, an
// older page or a black window differs in most of its pixels.
inline double differingShare(const QImage& screen, QPoint origin, const QImage& frame) {
    const QImage shown = screen.convertToFormat(QImage::Format_RGB32);
    const QImage drawn = frame.convertToFormat(QImage::Format_RGB32);
    long compared = 0;
    long differing = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QPoint at = origin + QPoint(x, y);
            if (!shown.valid(at)) continue;
            const QRgb a = shown.pixel(at);
            const QRgb b = drawn.pixel(x, y);
            ++compared;
            differing += std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8 ||
                         std::abs(qBlue(a) - qBlue(b)) > 8;
        }
    }
    return compared ? double(differing) / double(compared) : 1.0;
}

}  // namespace tabloom::test
