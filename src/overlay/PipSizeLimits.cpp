/*
 * Turns a layout's preferred size into a reduced integer proportion and expresses every allowed
 * size as a whole number of its steps, so snapping a width and testing a size reduce to counting
 * steps.
 */
#include "overlay/PipSizeLimits.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tabloom {
namespace {

// A size in whole steps of the reduced proportion.
Size steps(double count, int width, int height) { return {count * width, count * height}; }

}  // namespace

PipSizeLimits PipSizeLimits::of(PipLayout layout, Size area) {
    const Size preferred = layout.preferredContentSize();
    const long width = std::lround(preferred.width), height = std::lround(preferred.height);
    const long divisor = std::gcd(width, height);
    PipSizeLimits limits;
    limits.aspectWidth = static_cast<int>(width / divisor);
    limits.aspectHeight = static_cast<int>(height / divisor);

    // E.g. block 400×300 reduces to 4:3; its least width 128 is 32 steps, 128×96, and on a
    // 1920×1080 area the most is min(1600, 1920, 1440) = 1440, 360 steps, 1440×1080.
    const double fewest = std::ceil(layout.leastContentSize().width / limits.aspectWidth);
    const double most = std::min({4 * preferred.width, area.width, area.height * limits.aspectWidth / limits.aspectHeight});
    const double largest = std::max(fewest, std::floor(most / limits.aspectWidth));
    limits.least = steps(fewest, limits.aspectWidth, limits.aspectHeight);
    limits.largest = steps(largest, limits.aspectWidth, limits.aspectHeight);
    return limits;
}

Size PipSizeLimits::fitted(double width) const {
    // Rounds to the nearest step count inside the limits: a block width of 1001 gives 250 steps,
    // so 1000×750.
    const double count = std::clamp(std::round(width / aspectWidth), least.width / aspectWidth, largest.width / aspectWidth);
    return steps(count, aspectWidth, aspectHeight);
}

bool PipSizeLimits::holds(Size size) const {
    return size.width >= least.width && size.height >= least.height && size.width <= largest.width &&
           size.height <= largest.height && std::abs(size.height - size.width * aspectHeight / aspectWidth) <= 1;
}

std::optional<Size> PipSizeLimits::correction(Size size) const {
    if (holds(size)) return std::nullopt;
    return fitted(size.width);
}

}  // namespace tabloom
