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

X11DisplayHold::~X11DisplayHold() { release(); }

bool X11DisplayHold::open(const std::string& display) {
    release();
    // A server that is not there refuses at once; one that reset beside us
    // takes the next connection once it is back.
    constexpr int tries = 3;
    for (int tried = 0; tried < tries; ++tried) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_) == 0) return true;
        release();
    }
    return false;
}

void X11DisplayHold::release() {
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
}

bool x11ConnectionLost(xcb_connection_t* connection) {
    if (xcb_connection_has_error(connection) != 0) return true;
    // A hang-up is reported even while events wait unread before it.
    pollfd end{xcb_get_file_descriptor(connection), POLLRDHUP, 0};
    return ::poll(&end, 1, 0) > 0 && (end.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace tabloom::plat
