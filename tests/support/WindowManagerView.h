#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tabloom::test {

// A window as the X server holds it and as the window manager reads it,
// through a connection of the test's own, and the window manager's ways of
// resizing it.

struct WholeSize {
    int width = 0;
    int height = 0;
    bool operator==(const WholeSize&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const WholeSize& size) {
    return out << size.width << "x" << size.height;
}
inline std::ostream& operator<<(std::ostream& out, const std::optional<WholeSize>& size) {
    return size ? out << *size : out << "none";
}

// WM_NORMAL_HINTS, the fields a window manager's resize obeys.
struct NormalHints {
    std::optional<WholeSize> minimum;
    std::optional<WholeSize> maximum;
    // Width over height, the least and the largest, as fractions.
    std::optional<WholeSize> minAspect;
    std::optional<WholeSize> maxAspect;
};

std::optional<NormalHints> normalHints(const std::string& display, std::uint32_t window);

// The window's size on the X server; nothing when it could not be read.
std::optional<WholeSize> serverSize(const std::string& display, std::uint32_t window);

// The size `window` settles at: the same in two reads 150 ms apart.
std::optional<WholeSize> settledSize(const std::string& display, std::uint32_t window);

// A rectangle of the screen, in pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ScreenRect& rect) {
    return out << rect.width << "x" << rect.height << "+" << rect.x << "+" << rect.y;
}

// The window and the frame its window manager drew around it
// (_NET_FRAME_EXTENTS), where they lie on the root window; nothing when it
// could not be read.
std::optional<ScreenRect> framedWindow(const std::string& display, std::uint32_t window);

// The root window's size; nothing when it could not be read.
std::optional<WholeSize> rootSize(const std::string& display);

// A pager's request (_NET_MOVERESIZE_WINDOW) for `size`, position kept.
bool askWindowManagerToResize(const std::string& display, std::uint32_t window, WholeSize size);

// A pager's request (_NET_WM_STATE) to maximise `window` both ways, or to
// give it back its size before.
bool askWindowManagerToMaximise(const std::string& display, std::uint32_t window, bool maximised);

// A pager's request (_NET_WM_STATE) to add or remove one or two states
// such as "_NET_WM_STATE_FULLSCREEN".
bool askWindowManagerForState(const std::string& display, std::uint32_t window, bool add,
                              const std::vector<std::string>& states);

// The user's double click in the middle of the window's title bar, through
// the X server's test input (xdotool); false when there is no title bar or
// xdotool failed.
bool doubleClickTitle(const std::string& display, std::uint32_t window);

// Another client's ConfigureRequest for `size`, which the window manager
// takes on the window's behalf.
bool requestConfigure(const std::string& display, std::uint32_t window, WholeSize size);

// Makes `window` a panel that keeps the top `height` pixels of the screen
// to itself (_NET_WM_STRUT), as a desktop's panel does.
bool reserveTop(const std::string& display, std::uint32_t window, int height);

// The user's resize through the window manager: Alt and the right button
// held, dragged from (x, y) to (toX, toY) in screen coordinates, through
// the X server's test input (xdotool). False when xdotool failed.
bool altRightDrag(const std::string& display, int x, int y, int toX, int toY);

}  // namespace tabloom::test
