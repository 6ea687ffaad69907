#pragma once

#include <cstddef>
#include <functional>

#include "overlay/Geometry.h"

namespace tabloom {

// The floating window's layout: block for hold'em and mahjong, strip for
// pineapple, ddz for Dou Di Zhu.
class PipLayout {
public:
    enum Case { block, strip, ddz };

    constexpr PipLayout(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // The content size asked of the floating window, in points.
    Size preferredContentSize() const;
    // The smallest size the user can pinch the window to.
    Size leastContentSize() const;
    // Width over height, kept by every resize (see PipSizeLimits).
    double aspect() const;

private:
    Case value_;
};

}  // namespace tabloom

template <>
struct std::hash<tabloom::PipLayout> {
    std::size_t operator()(tabloom::PipLayout layout) const noexcept {
        return std::hash<int>{}(static_cast<int>(static_cast<tabloom::PipLayout::Case>(layout)));
    }
};
