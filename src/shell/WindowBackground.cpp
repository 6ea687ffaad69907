/*
 * Sets what the X server paints in the window where nothing is drawn: a plain black pixel or a
 * server-side pixmap holding a frame. The constructor takes the xcb connection from Qt's X11
 * interface, and without one every call returns at once. show builds an RGB32 tile at least the
 * window's size, uploads it into a new pixmap in request-sized strips and makes it the background.
 * The previous pixmap is freed first, and black or the destructor free the current one. Each
 * change is flushed so the server has it before the window maps.
 */
#include "shell/WindowBackground.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tabloom {
namespace {

// Whether the display lays out pixels of `depth` in 32 bits, as a QImage of
// Format_RGB32 is laid out.
bool thirtyTwoBits(xcb_connection_t* connection, std::uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // The tile's bytes go to the server unchanged, so only least-significant-byte-first pixel
    // words can match RGB32's layout.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    // The first listed format with the window's depth decides; a depth the server does not list
    // counts as false.
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == depth) return formats.data->bits_per_pixel == 32;
    return false;
}

}  // namespace

WindowBackground::WindowBackground(QWindow& window) : window_(window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    connection_ = x11 ? x11->connection() : nullptr;
}

WindowBackground::~WindowBackground() { release(); }

void WindowBackground::black() {
    if (!connection_) return;
    const std::uint32_t black = 0;
    xcb_change_window_attributes(connection_, static_cast<xcb_window_t>(window_.winId()), XCB_CW_BACK_PIXEL, &black);
    // The background is switched to the pixel first, then the pixmap that backed it is freed.
    release();
    xcb_flush(connection_);
}

void WindowBackground::release() {
    if (connection_ && pixmap_) xcb_free_pixmap(connection_, pixmap_);
    pixmap_ = 0;
}

void WindowBackground::show(const QImage& frame) {
    if (!connection_ || frame.isNull()) return;
    const auto window = static_cast<xcb_window_t>(window_.winId());
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr), &std::free);
    // A window that is gone, or a depth not stored in 32 bits, leaves the current background as it
    // is.
    if (!geometry || !thirtyTwoBits(connection_, geometry->depth)) return;
    // A tile as large as the window, so the frame is not repeated beside itself.
    const int width = std::max<int>(geometry->width, frame.width());
    // A window of 800x600 and a frame of 1024x500 give a 1024x600 tile: rows 0 to 499 take the
    // frame's 4096 bytes each, rows 500 to 599 stay black.
    const int height = std::max<int>(geometry->height, frame.height());
    QImage tile(width, height, QImage::Format_RGB32);
    tile.fill(Qt::black);
    const QImage opaque = frame.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < std::min(height, opaque.height()); ++row)
        std::copy_n(opaque.constScanLine(row), std::min(width, opaque.width()) * 4, tile.scanLine(row));
    release();
    pixmap_ = xcb_generate_id(connection_);
    xcb_create_pixmap(connection_, geometry->depth, pixmap_, window, width, height);
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, pixmap_, 0, nullptr);
    // In strips that each fit one request.
    const int rowsAtOnce = std::max<int>(1, (xcb_get_maximum_request_length(connection_) * 4 - 64) / (width * 4));
    for (int row = 0; row < height; row += rowsAtOnce) {
        const int rows = std::min(rowsAtOnce, height - row);
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc, width, rows, 0, row, 0, geometry->depth,
                      rows * width * 4, tile.constScanLine(row));
    }
    // The graphics context is needed only for the uploads, so it is freed once they are queued.
    xcb_free_gc(connection_, gc);
    xcb_change_window_attributes(connection_, window, XCB_CW_BACK_PIXMAP, &pixmap_);
    xcb_flush(connection_);
}

}  // namespace tabloom
