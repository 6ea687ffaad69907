#include "ui/common/MainWindowLimits.h"

#include <algorithm>
#include <cmath>

namespace tabloom {

MainWindowLimits MainWindowLimits::of(Size desktopPixels, double pixelRatio) {
    MainWindowLimits limits;
    // Whole points whose pixels the desktop holds.
    limits.largest = {std::max(1.0, std::floor(desktopPixels.width / pixelRatio)),
                      std::max(1.0, std::floor(desktopPixels.height / pixelRatio))};
    limits.least = {std::min(leastPoints.width, limits.largest.width), std::min(leastPoints.height, limits.largest.height)};
    limits.leastPixels = {std::round(limits.least.width * pixelRatio), std::round(limits.least.height * pixelRatio)};
    limits.largestPixels = {std::max(desktopPixels.width, limits.leastPixels.width),
                            std::max(desktopPixels.height, limits.leastPixels.height)};
    return limits;
}

bool MainWindowLimits::holds(Size pixels) const {
    return pixels.width >= leastPixels.width && pixels.height >= leastPixels.height &&
           pixels.width <= largestPixels.width && pixels.height <= largestPixels.height;
}

bool MainWindowLimits::holdsPoints(Size points, double pixelRatio) const {
    const auto mayHold = [&](double side, double fewest, double most) {
        return (side + 0.5) * pixelRatio >= fewest && (side - 0.5) * pixelRatio <= most;
    };
    return mayHold(points.width, leastPixels.width, largestPixels.width) &&
           mayHold(points.height, leastPixels.height, largestPixels.height);
}

std::optional<Size> MainWindowLimits::correction(Size pixels) const {
    if (holds(pixels)) return std::nullopt;
    return Size{std::clamp(pixels.width, leastPixels.width, largestPixels.width),
                std::clamp(pixels.height, leastPixels.height, largestPixels.height)};
}

}  // namespace tabloom
