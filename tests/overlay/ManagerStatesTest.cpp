#include "overlay/ManagerStates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// A namespace of its own: the folder's tests are compiled as one unit.
namespace tabloom::managerstatestest {
using tabloom::ManagerStates;
using tabloom::Size;
namespace {

std::string text(Size size) { return std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)); }

// A 1400x1100 desktop whose normal frame leaves the window at most 1398x1075.
const Size least{320, 480};
const Size largest{1398, 1075};
const Size desktop{1400, 1100};

const std::string vert = "_NET_WM_STATE_MAXIMIZED_VERT";
const std::string horz = "_NET_WM_STATE_MAXIMIZED_HORZ";

// The window's states, whether a window manager runs, and its size against
// the limits: whether it asks for a size of its own, and what it is drawn at.
TEST(ManagerStatesTest, TheWindowAnswersOnlySizesNoWindowManagerHoldsInAStateOfItsOwn) {
    const struct {
        std::string what;
        std::vector<std::string> states;
        bool managerRuns;
        Size window;
        std::optional<Size> ask;
        Size drawn;
    } cases[] = {
        // Maximised, the frame's borders gone: past the largest size, within the desktop.
        {"maximised", {vert, horz}, true, {1400, 1081}, std::nullopt, {1400, 1081}},
        {"maximised one way", {vert}, true, {430, 1081}, std::nullopt, {430, 1081}},
        {"fullscreen", {"_NET_WM_STATE_FULLSCREEN"}, true, {1400, 1100}, std::nullopt, {1400, 1100}},
        {"shaded", {"_NET_WM_STATE_SHADED"}, true, {1, 1}, std::nullopt, least},
        {"minimised", {"_NET_WM_STATE_HIDDEN"}, true, {2000, 2000}, std::nullopt, largest},
        // Held, but larger than the desktop: never drawn past the limits.
        {"fullscreen past the desktop", {"_NET_WM_STATE_FULLSCREEN"}, true, {65535, 65535}, std::nullopt, largest},
        {"maximised below the least size", {vert, horz}, true, {300, 400}, std::nullopt, least},
        // A size within the limits asks nothing, whatever the state.
        {"restored", {}, true, {430, 860}, std::nullopt, {430, 860}},
        {"maximised within the limits", {vert, horz}, true, {1398, 1075}, std::nullopt, {1398, 1075}},
        // A window manager that ignores the hints outside a state of its own.
        {"normal past the limits", {}, true, {1400, 1081}, largest, largest},
        {"above and sticky", {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY"}, true, {65535, 65535}, largest, largest},
        {"focused, too small", {"_NET_WM_STATE_FOCUSED"}, true, {1, 1}, least, least},
        // No window manager: a state one left behind holds nothing.
        {"no manager", {}, false, {65535, 65535}, largest, largest},
        {"maximised by a manager gone", {vert, horz}, false, {1400, 1081}, largest, largest},
        {"fullscreen by a manager gone", {"_NET_WM_STATE_FULLSCREEN"}, false, {1, 1}, least, least},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what + ", " + text(row.window));
        const ManagerStates states(row.managerRuns, row.states);
        const auto nearest = [](Size size) -> std::optional<Size> {
            const Size within{std::clamp(size.width, least.width, largest.width),
                              std::clamp(size.height, least.height, largest.height)};
            return within == size ? std::nullopt : std::optional<Size>(within);
        };
        EXPECT_EQ(states.answer(nearest(row.window)), row.ask);
        EXPECT_EQ(states.drawn(row.window, least, largest, desktop), row.drawn);
    }
}

}  // namespace
}  // namespace tabloom::managerstatestest
