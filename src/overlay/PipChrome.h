#pragma once

#include "overlay/Geometry.h"

namespace tabloom {

// Where the floating window's own controls sit in a window of a given size:
// the close cross and the resize grip in the lower right corner. They never
// overlap, so a press meant for one never reaches the other: a window too
// low to stack them puts the cross beside the grip.
struct PipChrome {
    Rect close;
    Rect grip;

    static constexpr double closeSide = 18;
    static constexpr double gripSide = 16;
    // Between the two controls and from the window's edge to the cross.
    static constexpr double gap = 2;

    static PipChrome forWindow(Size window);
};

// Whether two rectangles share any area (touching edges do not).
bool overlaps(const Rect& a, const Rect& b);

}  // namespace tabloom
