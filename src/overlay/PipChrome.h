#pragma once

#include "overlay/Geometry.h"
#include "overlay/PipLayout.h"

namespace tabloom {

// Where the floating window's own controls sit in a window of a given size:
// the close cross and the resize grip in the lower right corner. They never
// overlap, so a press meant for one never reaches the other: a window too
// low to stack them puts the cross beside the grip.
struct PipChrome {
    Rect close;
    Rect grip;

    static constexpr double closeSide = 18;
    // The grip up to the layout's preferred size; it grows with a larger
    // window, so that it stays easy to find, up to the largest side.
    static constexpr double gripSide = 16;
    static constexpr double largestGripSide = 32;
    // Between the two controls, from the window's edge to the cross, and
    // between a control and the content kept clear of it.
    static constexpr double gap = 2;

    static PipChrome forWindow(PipLayout layout, Size window);

    // The right edge that content set between `top` and `bottom` may reach,
    // at most `right`, so that neither control is drawn over it.
    double clearRight(double top, double bottom, double right) const;
};

// Whether two rectangles share any area (touching edges do not).
bool overlaps(const Rect& a, const Rect& b);

}  // namespace tabloom
