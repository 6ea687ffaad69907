/*
 * Builds xdotool command lines for pressed keys or typed text, with a 40 ms delay between
 * keystrokes, and hands each one to xdotool to run.
 */
#include "app/XKeyboard.h"

#include "app/XTool.h"

namespace tabloom::test {

bool XKeyboard::available() { return xdotoolAvailable(); }

void XKeyboard::press(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments{"key", "--delay", "40"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    xdotool(arguments);
}

void XKeyboard::type(const std::string& text) { xdotool({"type", "--delay", "40", text}); }

}  // namespace tabloom::test
