#pragma once

#include <optional>

#include "overlay/Geometry.h"
#include "overlay/PipSizeLimits.h"

namespace tabloom {

// When the floating window answers a size it was given outside its limits
// (another program's resize, or a window manager's that ignores the size
// hints) with a request for the nearest size within them. The first such
// size is answered at once. Until a size within the limits shows, the next
// answer waits, each wait twice the last up to `longestWait`: a window
// manager that refuses the request, or gives another size outside the
// limits in its place, would otherwise have the two fight at full speed for
// ever. The window looks at its size again when the wait ends, since a
// request of another program's that followed its answer may leave no sign
// but the size the window already had.
class PipSizeAnswer {
public:
    static constexpr double firstWait = 0.2;
    static constexpr double longestWait = 5;

    struct Decision {
        // The size to ask for now.
        std::optional<Size> ask;
        // When to look at the window's size again, while it is outside the limits.
        std::optional<double> lookAgainAt;
        bool operator==(const Decision&) const = default;
    };

    // Given `size` at uptime `now`.
    Decision given(Size size, const PipSizeLimits& limits, double now);

private:
    int answersInARow_ = 0;
    double nextAnswerAt_ = 0;
};

}  // namespace tabloom
