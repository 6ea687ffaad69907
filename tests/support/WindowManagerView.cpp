/*
 * Helpers that let tests read and drive an X11 window manager. Each call opens its own
 * XcbConnection to the given display, and the connection closes when the call returns. Reading
 * calls fetch WM_NORMAL_HINTS, the server's window geometry, the frame from _NET_FRAME_EXTENTS,
 * and the root size. Acting calls send EWMH client messages to the root window as a pager would,
 * configure or set struts directly, or run xdotool for real pointer and key input. Names are
 * turned into atoms with atom, and messages are built with clientMessage.
 */
#include "support/WindowManagerView.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "support/SpawnedProgram.h"
#include "support/TempDir.h"
#include "support/XcbConnection.h"

namespace tabloom::test {
namespace {

using namespace std::chrono_literals;

// WM_SIZE_HINTS: flags, then x, y, width, height, the least size, the largest
// size, increments, the two aspect fractions, base size and gravity.
enum Flag : std::uint32_t { minSizeFlag = 1 << 4, maxSizeFlag = 1 << 5, aspectFlag = 1 << 7 };

// A client message to the window manager, as a pager sends it: to the root window.
bool sendToWindowManager(const XcbConnection& connection, const xcb_client_message_event_t& event) {
    // Propagate is off, and the mask delivers the event to whichever client redirects the root's
    // substructure, as a window manager does. The result is the connection's sync after the send.
    xcb_send_event(connection.xcb, 0, connection.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    return connection.sync();
}

}  // namespace

std::optional<NormalHints> normalHints(const std::string& display, std::uint32_t window) {
    XcbConnection connection(display);
    if (!connection.ok()) return std::nullopt;
    // The length is counted in 32-bit words: 18 covers every WM_SIZE_HINTS field.
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection.xcb,
                               xcb_get_property(connection.xcb, 0, window, XCB_ATOM_WM_NORMAL_HINTS,
                                                XCB_ATOM_WM_SIZE_HINTS, 0, 18),
                               nullptr),
        &std::free);
    // Format 32 makes the value an array of 32-bit words. At least 15 words (60 bytes) are needed,
    // because the aspect fractions end at word 14.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 15 * 4) return std::nullopt;
    const auto* words = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    auto pair = [&](int at) { return WholeSize{static_cast<int>(words[at]), static_cast<int>(words[at + 1])}; };
    NormalHints hints;
    // A hint whose flag bit is clear keeps NormalHints' default.
    if (words[0] & minSizeFlag) hints.minimum = pair(5);
    if (words[0] & maxSizeFlag) hints.maximum = pair(7);
    if (words[0] & aspectFlag) {
        hints.minAspect = pair(11);
        hints.maxAspect = pair(13);
    }
    return hints;
}

// The size the X server holds for the window, not counting any frame the window manager adds.
std::optional<WholeSize> serverSize(const std::string& display, std::uint32_t window) {
    XcbConnection connection(display);
    if (!connection.ok()) return std::nullopt;
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection.xcb, xcb_get_geometry(connection.xcb, window), nullptr), &std::free);
    if (!geometry) return std::nullopt;
    return WholeSize{geometry->width, geometry->height};
}

// Polls every 150 ms for up to 20 seconds and returns a size once two readings in a row agree.
// Otherwise it returns the last reading.
std::optional<WholeSize> settledSize(const std::string& display, std::uint32_t window) {
    std::optional<WholeSize> before = serverSize(display, window);
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const auto now = serverSize(display, window);
        // std::exchange stores the new reading and returns the old one. Two empty readings also
        // compare equal, so a window that has gone settles to nothing.
        if (std::exchange(before, now) == now) return now;
    }
    return before;
}

std::optional<ScreenRect> framedWindow(const std::string& display, std::uint32_t window) {
    XcbConnection connection(display);
    if (!connection.ok()) return std::nullopt;
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection.xcb, xcb_get_geometry(connection.xcb, window), nullptr), &std::free);
    // Translating the window's origin to the root gives its screen position even when it is
    // reparented into a frame.
    XcbReply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(
            connection.xcb, xcb_translate_coordinates(connection.xcb, window, connection.root(), 0, 0), nullptr),
        &std::free);
    if (!geometry || !at) return std::nullopt;
    ScreenRect framed{at->dst_x, at->dst_y, geometry->width, geometry->height};
    XcbReply<xcb_get_property_reply_t> extents(
        xcb_get_property_reply(connection.xcb,
                               xcb_get_property(connection.xcb, 0, window, atom(connection, "_NET_FRAME_EXTENTS"),
                                                XCB_ATOM_CARDINAL, 0, 4),
                               nullptr),
        &std::free);
    if (extents && extents->format == 32 && extents->value_len == 4) {
        // Left, right, top, bottom.
        const auto* sides = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
        // For example, a window at (100, 50) sized 640x480 with extents left 1, right 1, top 20,
        // bottom 1 frames to (99, 30) at 642x501.
        framed = {framed.x - int(sides[0]), framed.y - int(sides[2]), framed.width + int(sides[0] + sides[1]),
                  framed.height + int(sides[2] + sides[3])};
    }
    return framed;
}

std::optional<WholeSize> rootSize(const std::string& display) {
    XcbConnection connection(display);
    if (!connection.ok()) return std::nullopt;
    // The root's id comes from this connection, and serverSize then opens a connection of its own.
    return serverSize(display, connection.root());
}

bool askWindowManagerToResize(const std::string& display, std::uint32_t window, WholeSize size) {
    XcbConnection connection(display);
    if (!connection.ok()) return false;
    xcb_client_message_event_t event = clientMessage(connection, window, "_NET_MOVERESIZE_WINDOW");
    // Width and height given, from a pager (source 2), the window's own gravity.
    event.data.data32[0] = (1u << 10) | (1u << 11) | (2u << 12);
    // The x and y words stay zero, and because flag bits 8 and 9 are clear they are not applied.
    // Word 0 works out to 0x2C00.
    event.data.data32[3] = static_cast<std::uint32_t>(size.width);
    event.data.data32[4] = static_cast<std::uint32_t>(size.height);
    return sendToWindowManager(connection, event);
}

bool askWindowManagerToMaximise(const std::string& display, std::uint32_t window, bool maximised) {
    // Both directions go in one message, so the window manager gets them together.
    return askWindowManagerForState(display, window, maximised,
                                    {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
}

bool askWindowManagerForState(const std::string& display, std::uint32_t window, bool add,
                              const std::vector<std::string>& states) {
    XcbConnection connection(display);
    // _NET_WM_STATE carries at most two properties, so a request for none or for more than two is
    // refused before anything is sent.
    if (!connection.ok() || states.empty() || states.size() > 2) return false;
    xcb_client_message_event_t event = clientMessage(connection, window, "_NET_WM_STATE");
    // Add or remove, from a pager (source 2).
    event.data.data32[0] = add ? 1 : 0;
    event.data.data32[1] = atom(connection, states[0].c_str());
    // When only one state is given, the second property is 0.
    event.data.data32[2] = states.size() > 1 ? atom(connection, states[1].c_str()) : 0;
    event.data.data32[3] = 2;
    return sendToWindowManager(connection, event);
}

bool requestConfigure(const std::string& display, std::uint32_t window, WholeSize size) {
    XcbConnection connection(display);
    if (!connection.ok()) return false;
    const std::uint32_t values[] = {static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
    // A plain configure request from the client itself rather than a client message. The values
    // must follow the mask's bit order, width before height.
    xcb_configure_window(connection.xcb, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    return connection.sync();
}

bool reserveTop(const std::string& display, std::uint32_t window, int height) {
    XcbConnection connection(display);
    if (!connection.ok()) return false;
    // Left, right, top, bottom.
    const std::uint32_t strut[] = {0, 0, static_cast<std::uint32_t>(height), 0};
    // Replaces the whole property with 4 cardinals, reserving height pixels along the top edge of
    // the screen.
    xcb_change_property(connection.xcb, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_STRUT"),
                        XCB_ATOM_CARDINAL, 32, 4, strut);
    return connection.sync();
}

bool doubleClickTitle(const std::string& display, std::uint32_t window) {
    // One folder lives for the rest of the program and serves as the working folder for every
    // xdotool run.
    static const TempDir output;
    XcbConnection connection(display);
    const auto framed = framedWindow(display, window);
    if (!connection.ok() || !framed) return false;
    XcbReply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(
            connection.xcb, xcb_translate_coordinates(connection.xcb, window, connection.root(), 0, 0), nullptr),
        &std::free);
    // The gap between the frame's top and the client's top is taken as the title bar, and a gap
    // under 4 pixels is treated as none.
    if (!at || at->dst_y - framed->y < 4) return false;  // no title bar
    const int x = framed->x + framed->width / 2;
    // The click lands mid-width and halfway down that gap: frame top 30 and client top 50 give y =
    // 40.
    const int y = framed->y + (at->dst_y - framed->y) / 2;
    SpawnedProgram tool("/usr/bin/xdotool",
                        {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "--repeat", "2",
                         "--delay", "60", "1"},
                        {{"DISPLAY", display}}, output.path());
    // Success means xdotool exited with 0 within 20 seconds.
    return tool.wait(20s) == 0;
}

// Holds Alt while pressing button 3 and drags from (x, y) to (toX, toY).
bool altRightDrag(const std::string& display, int x, int y, int toX, int toY) {
    static const TempDir output;
    // In steps, as a hand moves; the pauses let the window manager take each
    // one before the next, as it would a hand's.
    std::vector<std::string> arguments{"mousemove", "--sync", std::to_string(x), std::to_string(y), "keydown", "alt",
                                       "sleep", "0.1", "mousedown", "3", "sleep", "0.1"};
    for (int step = 1; step <= 4; ++step) {
        // The four steps use integer division and the last one lands exactly on the target: x=100
        // to toX=300 moves through 150, 200, 250 and 300.
        arguments.insert(arguments.end(), {"mousemove", std::to_string(x + (toX - x) * step / 4),
                                           std::to_string(y + (toY - y) * step / 4), "sleep", "0.05"});
    }
    // The button is released before Alt, the reverse of the order they were pressed in.
    arguments.insert(arguments.end(), {"mouseup", "3", "keyup", "alt"});
    SpawnedProgram tool("/usr/bin/xdotool", arguments, {{"DISPLAY", display}}, output.path());
    return tool.wait(20s) == 0;
}

}  // namespace tabloom::test
