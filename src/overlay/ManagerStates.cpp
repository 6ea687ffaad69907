/*
 * Decides once whether a running window manager holds the window in a sizing state, and from that
 * chooses the size content is drawn at.
 */
#include "overlay/ManagerStates.h"

#include <algorithm>

namespace tabloom {

ManagerStates::ManagerStates(bool managerRuns, const std::vector<std::string>& states)
    : held_(managerRuns && std::any_of(states.begin(), states.end(), [](const std::string& state) {
                return std::find(sizing.begin(), sizing.end(), state) != sizing.end();
            })) {}

Size ManagerStates::drawn(Size window, Size least, Size largest, Size desktop) const {
    if (held_ && window.width <= desktop.width && window.height <= desktop.height)
        return {std::max(window.width, least.width), std::max(window.height, least.height)};
    // The upper bound is raised to at least least, so clamp's rule that lo is not above hi holds
    // even when largest is below least.
    return {std::clamp(window.width, least.width, std::max(least.width, largest.width)),
            std::clamp(window.height, least.height, std::max(least.height, largest.height))};
}

}  // namespace tabloom
