/*
 * Finds the windows a process shows on an X display and acts on them as a window manager or a
 * pager would. Each public function opens its own XcbConnection, interns the atoms it needs, and
 * closes the connection on return. Window searches walk the tree depth first from the root,
 * matching _NET_WM_PID and, for the wait functions, _NET_WM_WINDOW_TYPE and the viewable area.
 * Results go into outputs the caller owns: `best` and `bestArea` for the largest match, or a
 * vector of every match. waitForWindowOfType repeats the whole walk every 50 ms until a match
 * shows or its deadline passes.
 */
#include "support/XWindows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "support/XcbConnection.h"

namespace tabloom::test {
namespace {

// The direct children of `window`. The list is empty when the QueryTree reply fails, for example
// when the window was destroyed after its parent was listed, so the recursive walks simply end at
// that branch.
std::vector<xcb_window_t> children(const XcbConnection& connection, xcb_window_t window) {
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection.xcb, xcb_query_tree(connection.xcb, window), nullptr), &std::free);
    if (!tree) return {};  // gone meanwhile
    const xcb_window_t* first = xcb_query_tree_children(tree.get());
    // The children are copied out because their array lives inside the reply, which is freed when
    // `tree` goes.
    return {first, first + xcb_query_tree_children_length(tree.get())};
}

// True only when _NET_WM_PID holds exactly one 32-bit CARDINAL equal to `pid`. A missing property
// or one of another type reads back with no value bytes, so it gives false.
bool ownedBy(const XcbConnection& connection, xcb_window_t window, xcb_atom_t pidAtom, pid_t pid) {
    XcbReply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(connection.xcb,
                               xcb_get_property(connection.xcb, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &std::free);
    if (!property || xcb_get_property_value_length(property.get()) != 4) return false;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(property.get())) == static_cast<std::uint32_t>(pid);
}

// Whether the window's type (_NET_WM_WINDOW_TYPE) is `wanted`: a window
// the window manager would frame as a normal one, or a utility window such
// as the floating one. An untyped window is a normal one.
bool isOfType(const XcbConnection& connection, xcb_window_t window, xcb_atom_t typeAtom, xcb_atom_t normalAtom,
              xcb_atom_t wanted) {
    XcbReply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(connection.xcb, xcb_get_property(connection.xcb, 0, window, typeAtom, XCB_ATOM_ATOM, 0, 1),
                               nullptr),
        &std::free);
    // A window with no usable type counts as normal, so it matches only when `wanted` is the
    // normal atom. For example, an untyped window searched for as UTILITY does not match.
    if (!property || xcb_get_property_value_length(property.get()) != 4) return wanted == normalAtom;
    // Only the first atom is compared, since the request asks for a single 32-bit unit.
    return *static_cast<const xcb_atom_t*>(xcb_get_property_value(property.get())) == wanted;
}

// Area of a viewable window; 0 when it is not viewable or gone.
std::uint32_t viewableArea(const XcbConnection& connection, xcb_window_t window) {
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection.xcb, xcb_get_window_attributes(connection.xcb, window), nullptr),
        &std::free);
    // An unmapped window, or one under an unmapped ancestor, gives 0. search starts bestArea at 0
    // and needs a larger area, so it never picks such a window.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return 0;
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection.xcb, xcb_get_geometry(connection.xcb, window), nullptr), &std::free);
    // Width and height are 16-bit. They are widened before multiplying so that, for example, 65535
    // by 65535 fits in 32 bits.
    return geometry ? std::uint32_t{geometry->width} * geometry->height : 0;
}

// Depth first, so that windows a window manager put into frames are found too.
struct Atoms {
    // `wanted` is XCB_ATOM_NONE in shownWindowsOf, whose walk never reads it.
    xcb_atom_t pid, type, normal, wanted;
};

// Keeps the largest viewable window of `pid` of the wanted type in best/bestArea. Because the test
// is a strict `>`, a tie keeps the window found first in depth-first order.
void search(const XcbConnection& connection, xcb_window_t parent, const Atoms& atoms, pid_t pid, xcb_window_t& best,
            std::uint32_t& bestArea) {
    for (xcb_window_t window : children(connection, parent)) {
        if (ownedBy(connection, window, atoms.pid, pid) &&
            isOfType(connection, window, atoms.type, atoms.normal, atoms.wanted)) {
            const std::uint32_t area = viewableArea(connection, window);
            if (area > bestArea) {
                best = window;
                bestArea = area;
            }
        }
        // The walk descends into every child, matched or not, so a client window sitting inside a
        // frame the process does not own is still reached.
        search(connection, window, atoms, pid, best, bestArea);
    }
}

// The atom's name, or an empty string when the lookup fails.
std::string atomName(const XcbConnection& connection, xcb_atom_t atom) {
    XcbReply<xcb_get_atom_name_reply_t> name(
        xcb_get_atom_name_reply(connection.xcb, xcb_get_atom_name(connection.xcb, atom), nullptr), &std::free);
    if (!name) return {};
    return {xcb_get_atom_name_name(name.get()), static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get()))};
}

// The window's kind with the prefix removed: "_NET_WM_WINDOW_TYPE_UTILITY" gives "UTILITY". A name
// without the prefix is kept whole, and a missing type gives "NORMAL".
std::string typeOf(const XcbConnection& connection, xcb_window_t window, xcb_atom_t typeAtom) {
    XcbReply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(connection.xcb, xcb_get_property(connection.xcb, 0, window, typeAtom, XCB_ATOM_ATOM, 0, 1),
                               nullptr),
        &std::free);
    if (!property || xcb_get_property_value_length(property.get()) != 4) return "NORMAL";
    const std::string name =
        atomName(connection, *static_cast<const xcb_atom_t*>(xcb_get_property_value(property.get())));
    const std::string prefix = "_NET_WM_WINDOW_TYPE_";
    return name.starts_with(prefix) ? name.substr(prefix.size()) : name;
}

// Appends every viewable window of `pid` in depth-first preorder, so a parent comes before its
// children.
void collect(const XcbConnection& connection, xcb_window_t parent, const Atoms& atoms, pid_t pid,
             std::vector<ShownWindow>& found) {
    for (xcb_window_t window : children(connection, parent)) {
        if (ownedBy(connection, window, atoms.pid, pid) && viewableArea(connection, window) > 0)
            found.push_back({window, typeOf(connection, window, atoms.type)});
        collect(connection, window, atoms, pid, found);
    }
}

// One connection serves every round; 0 when the display cannot be reached. Each round starts again
// with fresh best/bestArea, so a window that has gone since the last round is never returned.
std::uint32_t waitForWindowOfType(const std::string& display, pid_t pid, std::chrono::milliseconds limit,
                                  const char* type) {
    XcbConnection connection(display);
    if (!connection.ok()) return 0;
    const Atoms atoms{atom(connection, "_NET_WM_PID"), atom(connection, "_NET_WM_WINDOW_TYPE"),
                      atom(connection, "_NET_WM_WINDOW_TYPE_NORMAL"), atom(connection, type)};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        xcb_window_t best = 0;
        std::uint32_t bestArea = 0;
        search(connection, connection.root(), atoms, pid, best, bestArea);
        // The deadline is checked after a search, so at least one search runs even with a zero
        // limit.
        if (best != 0 || std::chrono::steady_clock::now() >= deadline) return best;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

std::vector<ShownWindow> shownWindowsOf(const std::string& display, pid_t pid) {
    XcbConnection connection(display);
    if (!connection.ok()) return {};
    const Atoms atoms{atom(connection, "_NET_WM_PID"), atom(connection, "_NET_WM_WINDOW_TYPE"),
                      atom(connection, "_NET_WM_WINDOW_TYPE_NORMAL"), XCB_ATOM_NONE};
    std::vector<ShownWindow> found;
    collect(connection, connection.root(), atoms, pid, found);
    return found;
}

std::optional<WindowProperty> windowProperty(const std::string& display, std::uint32_t window, const std::string& name) {
    XcbConnection connection(display);
    if (!connection.ok()) return std::nullopt;
    const xcb_atom_t named = atom(connection, name.c_str());
    // The intern request may create the atom, so NONE here means only that the request failed.
    if (named == XCB_ATOM_NONE) return std::nullopt;
    // The whole value: a window icon runs to hundreds of kilobytes.
    XcbReply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(connection.xcb,
                               xcb_get_property(connection.xcb, 0, window, named, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                1u << 24),
                               nullptr),
        &std::free);
    // The server answers a property the window lacks with type NONE. The request's length of 1u <<
    // 24 counts 32-bit units, which allows up to 64 MiB.
    if (!property || property->type == XCB_ATOM_NONE) return std::nullopt;
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(property.get()));
    return WindowProperty{atomName(connection, property->type), property->format,
                          std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(property.get())))};
}


std::uint32_t waitForWindowOf(const std::string& display, pid_t pid, std::chrono::milliseconds limit) {
    return waitForWindowOfType(display, pid, limit, "_NET_WM_WINDOW_TYPE_NORMAL");
}

std::uint32_t waitForUtilityWindowOf(const std::string& display, pid_t pid, std::chrono::milliseconds limit) {
    return waitForWindowOfType(display, pid, limit, "_NET_WM_WINDOW_TYPE_UTILITY");
}

// Reads the root's _NET_ACTIVE_WINDOW as a single WINDOW. The stored value may itself be 0 when
// nothing is active.
std::uint32_t activeWindow(const std::string& display) {
    XcbConnection connection(display);
    if (!connection.ok()) return 0;
    const xcb_atom_t active = atom(connection, "_NET_ACTIVE_WINDOW");
    XcbReply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(connection.xcb,
                               xcb_get_property(connection.xcb, 0, connection.root(), active, XCB_ATOM_WINDOW, 0, 1),
                               nullptr),
        &std::free);
    if (!property || xcb_get_property_value_length(property.get()) != 4) return 0;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(property.get()));
}

bool askToClose(const std::string& display, std::uint32_t window) {
    XcbConnection connection(display);
    if (!connection.ok()) return false;
    // A WM_PROTOCOLS message carrying WM_DELETE_WINDOW in word 0 and a timestamp in word 1, which
    // is the form ICCCM gives for a close request.
    xcb_client_message_event_t event = clientMessage(connection, window, "WM_PROTOCOLS");
    event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask and no propagation, the X server delivers the event to the client
    // that created `window`.
    xcb_send_event(connection.xcb, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // The round trip makes sure the message reached the server before the connection closes. It
    // gives false when that round trip failed.
    return connection.sync();
}

}  // namespace tabloom::test
