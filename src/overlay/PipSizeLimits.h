#pragma once

#include <optional>

#include "overlay/Geometry.h"
#include "overlay/PipLayout.h"

namespace tabloom {

// The sizes a floating window of one layout may take on a screen area:
// whole points in the layout's exact proportion, from its least size to the
// largest the area holds. The grip keeps them, and the window manager gets
// them as size hints, so its own resize keeps them too. Exact proportions
// leave a window manager that keeps the aspect nothing to round.
struct PipSizeLimits {
    Size least;
    Size largest;
    // Width over height as a reduced fraction, as the hints carry it.
    int aspectWidth = 1;
    int aspectHeight = 1;

    // No smaller than the layout's least size, no larger than four times its
    // preferred one, and inside `area` unless the least size alone is larger.
    static PipSizeLimits of(PipLayout layout, Size area);

    // The allowed size nearest to `width` wide.
    Size fitted(double width) const;
    // Whether a window of `size` keeps the limits: between the least and the
    // largest size, in proportion to the pixel a window manager rounds to.
    bool holds(Size size) const;
    // What a window of `size` asks for: the allowed size nearest to its
    // width; none when it keeps the limits.
    std::optional<Size> correction(Size size) const;

    bool operator==(const PipSizeLimits&) const = default;
};

}  // namespace tabloom
