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
// for which `fits` holds; nullopt when none does. A text needs more room at
// a larger size, so below a size that fits every one fits: the sizes are
// searched by halves, a few measures however many a large window offers.
template <class InRange, class Fits>
std::optional<double> largestFittingSize(double start, InRange inRange, Fits fits) {
    int count = 0;
    while (inRange(stepDown(start, count))) ++count;
    // The first step that fits lies in [first, last]; `count` when none does.
    int first = 0;
    int last = count;
    while (first < last) {
        const int middle = first + (last - first) / 2;
        if (fits(stepDown(start, middle)))
            last = middle;
        else
            first = middle + 1;
    }
    if (first == count) return std::nullopt;
    return stepDown(start, first);
}

}  // namespace tabloom
