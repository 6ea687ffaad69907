/*
 * Places the floating window's close cross and resize grip for a given window size, with the grip
 * pinned to the lower right corner, and tells content how far right it may reach between two
 * heights.
 */
#include "overlay/PipChrome.h"

#include <algorithm>

namespace tabloom {

PipChrome PipChrome::forWindow(PipLayout layout, Size window) {
    const double scaled = gripSide * window.width / layout.preferredContentSize().width;
    // E.g. an 800 wide block window scales 16·800/400 = 32; the grip then also never exceeds the
    // window's width or height.
    const double grip = std::min({std::clamp(scaled, gripSide, largestGripSide), window.width, window.height});
    const Rect gripRect{window.width - grip, window.height - grip, grip, grip};
    // The cross keeps its top right place while the grip still fits below it.
    if (gap + closeSide + gap + grip <= window.height)
        return {{window.width - closeSide - gap, gap, closeSide, closeSide}, gripRect};
    // A 420×35 strip window needs 2+18+2+16 = 38 > 35, so the cross, 18 high, goes to x = 404−2−18
    // = 384, y = (35−18)/2 = 8.5.
    const double side = std::max(0.0, std::min(closeSide, window.height - 2 * gap));
    const double x = std::max(0.0, gripRect.x - gap - side);
    return {{x, (window.height - side) / 2, std::min(side, gripRect.x - x), side}, gripRect};
}

double PipChrome::clearRight(double top, double bottom, double right) const {
    for (const Rect& control : {close, grip})
        if (control.minY() < bottom && top < control.maxY() && control.minX() - gap < right)
            right = control.minX() - gap;
    return right;
}

bool overlaps(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

}  // namespace tabloom
