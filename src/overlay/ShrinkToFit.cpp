#include "overlay/ShrinkToFit.h"

#include <algorithm>
#include <cmath>

namespace tabloom {
namespace {

// Whole sizes measured before settling for the least scale. Widths follow
// whole sizes up to rounding, and a part that does not scale (a tab's jump
// to its stop) only makes the next guess smaller: two guesses nearly always
// suffice.
constexpr int wholeSizeGuesses = 4;

// The whole size a guess in proportion to a measure at `whole` gives.
double proportionalWhole(double whole, double width, double drawn) {
    return std::min(whole - 1, std::floor(whole * width / drawn));
}

}  // namespace

double shrinkScale(double width, double least, double size, const std::function<double(double)>& widthAt) {
    const double natural = widthAt(1);
    if (natural <= width || least >= 1 || size <= 0) return 1;
    double whole = proportionalWhole(std::round(size), width, natural);
    for (int guess = 0; guess < wholeSizeGuesses && whole >= 1 && whole / size > least; ++guess) {
        const double drawn = widthAt(whole / size);
        if (drawn <= width) return whole / size;
        whole = proportionalWhole(whole, width, drawn);
    }
    return least;
}

}  // namespace tabloom
