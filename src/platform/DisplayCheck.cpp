#include "platform/DisplayCheck.h"

#include <poll.h>
#include <xcb/xcb.h>

namespace tabloom::plat {
namespace {

const char* const headless =
    "Start it in a desktop session, or without a screen on a virtual one:\n"
    "    xvfb-run -a scripts/run      (or: xvfb-run -a tabloom)";

// The display plug-in asked for, Qt's own argument first; "" for the default.
std::string chosenPlatform(const std::vector<std::string>& arguments,
                           const std::function<std::optional<std::string>(const std::string&)>& environment) {
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "-platform") return arguments[i + 1];
    return environment("QT_QPA_PLATFORM").value_or("");
}

}  // namespace

std::optional<std::string> displayProblem(const std::vector<std::string>& arguments,
                                          const std::function<std::optional<std::string>(const std::string&)>& environment,
                                          const std::function<bool(const std::string&)>& opens) {
    const std::string platform = chosenPlatform(arguments, environment);
    // "xcb" may carry options after a colon.
    if (!platform.empty() && platform.substr(0, platform.find(':')) != "xcb") return std::nullopt;
    const std::string display = environment("DISPLAY").value_or("");
    if (display.empty()) return std::string("tabloom needs an X11 display, and DISPLAY is not set.\n") + headless;
    if (!opens(display)) return "tabloom needs an X11 display and cannot open \"" + display + "\".\n" + headless;
    return std::nullopt;
}

bool x11DisplayOpens(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
}

bool x11ConnectionLost(xcb_connection_t* connection) {
    if (xcb_connection_has_error(connection) != 0) return true;
    // A hang-up is reported even while events wait unread before it.
    pollfd end{xcb_get_file_descriptor(connection), POLLRDHUP, 0};
    return ::poll(&end, 1, 0) > 0 && (end.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace tabloom::plat
