#include "platform/desktop/DisplayCheck.h"

#include <poll.h>
#include <xcb/xcb.h>

namespace tabloom::plat {
namespace {

const char* const headless =
    "Start it in a desktop session, or without a screen on a virtual one:\n"
    "    xvfb-run -a scripts/run      (or: xvfb-run -a tabloom)";

const char* const withoutX11 =
    "Start the session with XWayland (X11 for its programs), or run it on a virtual screen:\n"
    "    xvfb-run -a scripts/run      (or: xvfb-run -a tabloom)";

struct Named {
    std::string platform;
    // As the user wrote it, for what is said of it.
    std::string where;
};

// The display plug-in asked for, Qt's own argument first (its last one, as
// Qt reads them); an empty platform for the default.
Named chosenPlatform(const std::vector<std::string>& arguments,
                     const std::function<std::optional<std::string>(const std::string&)>& environment) {
    std::optional<Named> named;
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "-platform") named = Named{arguments[i + 1], "-platform " + arguments[i + 1]};
    if (named) return *named;
    const std::string variable = environment("QT_QPA_PLATFORM").value_or("");
    return {variable, "QT_QPA_PLATFORM=" + variable};
}

// The plug-in Qt tries first: a name may carry options after a colon, and a
// list of names is tried in order.
std::string firstPlugin(const std::string& platform) {
    const std::string first = platform.substr(0, platform.find(';'));
    return first.substr(0, first.find(':'));
}

}  // namespace

std::vector<std::string> withPlatform(std::vector<std::string> arguments, const std::string& platform) {
    for (std::size_t i = 1; i + 1 < arguments.size();) {
        if (arguments[i] == "-platform") {
            arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i),
                            arguments.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        } else {
            ++i;
        }
    }
    arguments.insert(arguments.begin() + (arguments.empty() ? 0 : 1), {"-platform", platform});
    return arguments;
}

ToolkitPlatform toolkitPlatform(const std::vector<std::string>& arguments,
                                const std::function<std::optional<std::string>(const std::string&)>& environment) {
    const Named named = chosenPlatform(arguments, environment);
    const std::string plugin = firstPlugin(named.platform);
    if (plugin == "xcb" || plugin == "offscreen") return {arguments, ""};
    ToolkitPlatform chosen{withPlatform(arguments, "xcb"), ""};
    if (!named.platform.empty())
        chosen.note = "tabloom: " + named.where + " names a platform tabloom does not draw on; it opens its window on X11.";
    return chosen;
}

std::optional<std::string> displayProblem(const std::vector<std::string>& arguments,
                                          const std::function<std::optional<std::string>(const std::string&)>& environment,
                                          const std::function<bool(const std::string&)>& opens) {
    const std::string platform = chosenPlatform(arguments, environment).platform;
    if (!platform.empty() && firstPlugin(platform) != "xcb") return std::nullopt;
    const std::string display = environment("DISPLAY").value_or("");
    // A Wayland session without XWayland has no X11 display to offer.
    if (display.empty() && !environment("WAYLAND_DISPLAY").value_or("").empty())
        return std::string("tabloom needs an X11 display, and this Wayland session offers none (DISPLAY is not set).\n") +
               withoutX11;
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
