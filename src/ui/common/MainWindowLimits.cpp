/*
 * Computes the window's free room in pixels, then derives the least and largest sizes in points
 * and pixels from it. Those limits check and correct a window's size.
 */
#include "ui/common/MainWindowLimits.h"

#include <algorithm>
#include <cmath>

namespace tabloom {

Size MainWindowLimits::room(Size rootPixels, std::optional<Rect> workArea, Frame frame) {
    Size free = rootPixels;
    // A work area left from a larger root (the window manager has not yet
    // heard of the change), or none at all, leaves the root.
    if (workArea) {
        // The work area is intersected with the root. An area from x 0 to 1920 on a 1280-wide root
        // gives 1280.
        const double width = std::min(workArea->maxX(), rootPixels.width) - std::max(workArea->x, 0.0);
        const double height = std::min(workArea->maxY(), rootPixels.height) - std::max(workArea->y, 0.0);
        // An empty or inverted intersection keeps the whole root.
        if (width > 0 && height > 0) free = {width, height};
    }
    const auto less = [](double side, double first, double second) {
        // A negative frame side counts as 0, and every side stays at least 1 pixel.
        return std::max(1.0, side - std::max(0.0, first) - std::max(0.0, second));
    };
    return {less(free.width, frame.left, frame.right), less(free.height, frame.top, frame.bottom)};
}

MainWindowLimits MainWindowLimits::of(Size roomPixels, double pixelRatio) {
    MainWindowLimits limits;
    // Whole points whose pixels the desktop holds.
    limits.largest = {std::max(1.0, std::floor(roomPixels.width / pixelRatio)),
                      std::max(1.0, std::floor(roomPixels.height / pixelRatio))};
    // With room 600×900 pixels at ratio 2, the largest size is 300×450 points. The least size
    // becomes 300×450 and the least pixels 600×900.
    limits.least = {std::min(leastPoints.width, limits.largest.width), std::min(leastPoints.height, limits.largest.height)};
    limits.leastPixels = {std::round(limits.least.width * pixelRatio), std::round(limits.least.height * pixelRatio)};
    // Keeping the largest size no smaller than the least keeps std::clamp's bounds ordered in
    // correction().
    limits.largestPixels = {std::max(roomPixels.width, limits.leastPixels.width),
                            std::max(roomPixels.height, limits.leastPixels.height)};
    return limits;
}

bool MainWindowLimits::holds(Size pixels) const {
    return pixels.width >= leastPixels.width && pixels.height >= leastPixels.height &&
           pixels.width <= largestPixels.width && pixels.height <= largestPixels.height;
}

std::optional<Size> MainWindowLimits::correction(Size pixels) const {
    if (holds(pixels)) return std::nullopt;
    return Size{std::clamp(pixels.width, leastPixels.width, largestPixels.width),
                std::clamp(pixels.height, leastPixels.height, largestPixels.height)};
}

}  // namespace tabloom
