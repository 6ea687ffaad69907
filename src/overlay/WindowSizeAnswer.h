#pragma once

#include <optional>

#include "overlay/Geometry.h"

namespace tabloom {

// When a window answers a size it was given outside its limits (another
// program's resize, or a window manager's that ignores the size hints) with
// a request for the nearest size within them. Both the main window and the
// floating one answer so, each with its own limits.
//
// Not at once: a window manager that keeps the hints passes through such
// sizes on its way, when the limits change or while it takes requests
// made one after the other, and an answer to one of them would land after
// the requests that followed it. A size still outside the limits `firstWait`
// after the first of them was seen is answered. Until a size within the
// limits shows, each further answer waits twice as long as the last, up to
// `longestWait`: a window manager that refuses the request, or gives
// another size outside the limits in its place, is not fought at full
// speed for ever. The window looks at its size again when a wait ends,
// since a resize that followed its answer may leave no sign but the size
// the window already had.
class WindowSizeAnswer {
public:
    static constexpr double firstWait = 0.2;
    static constexpr double longestWait = 5;

    struct Decision {
        // The size to ask for now.
        std::optional<Size> ask;
        // When to look at the window's size again, while it is outside the limits.
        std::optional<double> lookAgainAt;
    };

    // The window's size, seen at uptime `now`, is outside its limits and
    // `nearest` is the nearest size within them; none: it keeps them.
    Decision given(std::optional<Size> nearest, double now);

    // A size outside the limits waits for the first answer to it: a frame
    // drawn for it now would be drawn again at the answered size, and on a
    // loaded machine would hold the answer back.
    bool waitsForFirstAnswer() const { return dueAt_.has_value() && answersInARow_ == 0; }

private:
    int answersInARow_ = 0;
    std::optional<double> dueAt_;
};

}  // namespace tabloom
