#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "overlay/Geometry.h"

namespace tabloom {

// Whose a window's size is. A window manager that keeps the window in a
// state of its own (maximised, fullscreen, shaded, hidden: _NET_WM_STATE)
// gives it the size that state has, and brings back the size before when the
// state ends; a request of the window's own then would become the size the
// window manager brings back. So the window answers a size outside its limits
// only where no window manager holds it in such a state: none runs (a state
// left by one that has gone holds nothing), or the state is one that leaves
// the size alone (above, sticky, ...). A window manager that ignores the hints
// outside such states is still answered.
class ManagerStates {
public:
    // `managerRuns`: a window manager holds the screen. `states`: the
    // window's _NET_WM_STATE atoms by name.
    ManagerStates(bool managerRuns, const std::vector<std::string>& states);
    ManagerStates() = default;

    // The states in which the window manager, not the window, sets the size.
    static constexpr std::array<std::string_view, 5> sizing{
        "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN",
        "_NET_WM_STATE_SHADED",         "_NET_WM_STATE_HIDDEN",
    };

    bool holdSize() const { return held_; }

    // What the window asks for when its size is outside its limits and
    // `nearest` is the nearest size within them: nothing while the window
    // manager holds the size.
    std::optional<Size> answer(std::optional<Size> nearest) const { return held_ ? std::nullopt : nearest; }

    // The size a window of `window` shows its content at: the window's own,
    // no less than `least`, where the window manager holds it and it is
    // within `desktop` (a maximised or fullscreen window past the largest
    // size, which was reckoned with panels and the frame around a normal
    // window); else the size within the limits from `least` to `largest`.
    Size drawn(Size window, Size least, Size largest, Size desktop) const;

    bool operator==(const ManagerStates&) const = default;

private:
    bool held_ = false;
};

}  // namespace tabloom
