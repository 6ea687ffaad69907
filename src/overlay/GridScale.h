#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

#include "overlay/Geometry.h"

namespace tabloom {

// A design grid scaled by `s` and centred in the bounds.
struct GridScale {
    double s = 1;
    double ox = 0;
    double oy = 0;

    static GridScale fit(Size bounds, double gridWidth, double gridHeight) {
        double s = std::min(bounds.height / gridHeight, bounds.width / gridWidth);
        return {s, (bounds.width - gridWidth * s) / 2, (bounds.height - gridHeight * s) / 2};
    }

    Rect rect(double x, double y, double width, double height) const {
        return {ox + x * s, oy + y * s, width * s, height * s};
    }
};

inline double roundedUp(double value) { return std::ceil(value); }

// The sizes from `start` down in steps of half a point, computed from the
// start each time so that no error piles up.
inline double stepDown(double start, int step) { return start - 0.5 * step; }

// The largest of the sizes from `start` down, while `inRange` holds them,
// for which `fits` holds; nullopt when none does. A wrapped text may fit at
// one size and not at the next smaller one, so every size is tried from the
// top; `couldFit`, which measures nothing, passes over the sizes it rules
// out, and must be false only where `fits` is false too.
template <class InRange, class CouldFit, class Fits>
std::optional<double> largestFittingSize(double start, InRange inRange, CouldFit couldFit, Fits fits) {
    for (int step = 0; inRange(stepDown(start, step)); ++step) {
        const double candidate = stepDown(start, step);
        if (couldFit(candidate) && fits(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace tabloom
