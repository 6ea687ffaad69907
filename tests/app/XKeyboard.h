#pragma once

#include <string>
#include <vector>

namespace tabloom::test {

// Keys pressed and text typed through the X server the tests' window is on,
// as a user's keyboard does (xdotool over XTEST): they reach whichever item
// has the keyboard, through the window system's own key mapping. Each call
// returns once the X server has them; the window reads them when the test
// next serves its event loop.
struct XKeyboard {
    // Whether the window is on an X server and xdotool is there to press keys.
    static bool available();
    // Key names as xdotool reads them: "Tab", "shift+Tab", "Return", "Escape".
    static void press(const std::vector<std::string>& keys);
    static void type(const std::string& text);
};

}  // namespace tabloom::test
