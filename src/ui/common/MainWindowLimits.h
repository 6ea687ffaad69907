#pragma once

#include <optional>

#include "overlay/Geometry.h"

namespace tabloom {

// The sizes the main window may take on a virtual desktop: from its least
// size to the room the desktop leaves it, so that the window, with the frame
// a window manager puts around it, is seen whole. Points are
// what the toolkit and the views measure in; pixels are the display's, as
// the X server gives a window's size (a point is `pixelRatio` pixels).
struct MainWindowLimits {
    // 320 wide: the screens are laid out for a phone-sized column, and every
    // screen of the three skins is whole at any width from there up. 480
    // high: every screen then shows its top bar, the bar at its foot and the
    // first thing to do on it without scrolling, and every alert, menu and
    // sheet fits. The QV sign-in's e-mail field, under a picture 218 high,
    // ends near 415; the ZR game page keeps near 300 for its cards between
    // its top bar and its record bar. At 400 that field is cut, and the ZR
    // sign-in with its expiry notice shows no field at all.
    static constexpr Size leastPoints{320, 480};

    // In points, for the size hints.
    Size least;
    Size largest;
    // In pixels: what the hints come to on the display (the toolkit rounds
    // points to whole pixels), and the room itself.
    Size leastPixels;
    Size largestPixels;

    // The frame a window manager draws around the window, in pixels on each side.
    struct Frame {
        double left = 0;
        double right = 0;
        double top = 0;
        double bottom = 0;
    };

    // The pixels a window's own area may span on a desktop whose root window
    // is `rootPixels`: the free area a window manager publishes (panels
    // left out), within the root, less the window's frame.
    static Size room(Size rootPixels, std::optional<Rect> workArea, Frame frame);

    // With `roomPixels` for the window; less room than the least size
    // lowers the least size to it.
    static MainWindowLimits of(Size roomPixels, double pixelRatio);

    // Whether a window of `pixels` keeps the limits.
    bool holds(Size pixels) const;
    // What a window of `pixels` asks for: each side brought within the
    // limits; none when it keeps them.
    std::optional<Size> correction(Size pixels) const;

    bool operator==(const MainWindowLimits&) const = default;
};

}  // namespace tabloom
