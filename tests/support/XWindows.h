#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tabloom::test {

// The largest viewable normal window (no tool or utility window) that
// process `pid` shows on `display`, looked
// for again until one shows or `limit` passes; 0 when none did. A window that
// goes away during the search is skipped, never an error.
std::uint32_t waitForWindowOf(const std::string& display, pid_t pid,
                              std::chrono::milliseconds limit = std::chrono::seconds(30));

// The largest viewable utility window, such as the floating one, that
// process `pid` shows on `display`, looked for as waitForWindowOf does.
std::uint32_t waitForUtilityWindowOf(const std::string& display, pid_t pid,
                                     std::chrono::milliseconds limit = std::chrono::seconds(30));

// The window the window manager names active (_NET_ACTIVE_WINDOW); 0 when
// none is or the display could not be reached.
std::uint32_t activeWindow(const std::string& display);

// Asks `window` to close the way a window manager's close button does
// (WM_DELETE_WINDOW); false when the display could not be reached.
bool askToClose(const std::string& display, std::uint32_t window);

// A viewable window that process `pid` shows, and its kind: the first
// _NET_WM_WINDOW_TYPE it names without the prefix, "NORMAL" when it names none.
struct ShownWindow {
    std::uint32_t id = 0;
    std::string type;
};

// Every viewable window of `pid` on `display`, those a window manager put
// into frames too; none when the display could not be reached.
std::vector<ShownWindow> shownWindowsOf(const std::string& display, pid_t pid);

// A window's property as the server holds it: its type's name, format and
// bytes; nothing when the window has no such property or the display could
// not be reached.
struct WindowProperty {
    std::string type;
    int format = 0;
    std::string bytes;
};
std::optional<WindowProperty> windowProperty(const std::string& display, std::uint32_t window, const std::string& name);

}  // namespace tabloom::test
