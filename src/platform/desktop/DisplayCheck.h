#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace tabloom::plat {

// The toolkit's arguments, `arguments` (the executable first), with the
// platform the window opens on: X11 always, whatever platform plug-ins are
// installed and whatever the session or the user names (Qt would take
// Wayland in a Wayland session, where its plug-in is installed), since the
// program draws, watches its windows and captures on X11 (XWayland in a
// Wayland session). Qt's offscreen platform, which draws on no display at
// all (the help, tests), is kept. `note` is one line for the terminal when
// the user named another platform; empty otherwise.
struct ToolkitPlatform {
    std::vector<std::string> arguments;
    std::string note;
};
ToolkitPlatform toolkitPlatform(const std::vector<std::string>& arguments,
                                const std::function<std::optional<std::string>(const std::string&)>& environment);

// `arguments` with Qt's platform set to `platform`, every other naming of one dropped.
std::vector<std::string> withPlatform(std::vector<std::string> arguments, const std::string& platform);

// Whether the application's window can open on X11, asked before the toolkit
// tries (it aborts with a message meant for packagers). `arguments` starts
// with the executable; `environment` looks a variable up; `opens` says
// whether an X display of that name answers. nullopt when the window can
// open, or when another display plug-in was chosen (tests run offscreen);
// otherwise what to tell the user.
std::optional<std::string> displayProblem(const std::vector<std::string>& arguments,
                                          const std::function<std::optional<std::string>(const std::string&)>& environment,
                                          const std::function<bool(const std::string&)>& opens);

// The check's own connection to the display, kept open until the toolkit
// has its own. An X server that resets when its last client leaves (Xvfb and
// xinit do, as they run by default) drops every client still setting up its
// connection as it does: a check that let go at once could be that last
// client, and starts beside it (the toolkit's own connection too) failed.
class X11DisplayHold {
public:
    X11DisplayHold() = default;
    ~X11DisplayHold();
    X11DisplayHold(const X11DisplayHold&) = delete;
    X11DisplayHold& operator=(const X11DisplayHold&) = delete;

    // True when an X server answers on `display`; the connection stays open.
    // A connection dropped while it was set up (such a reset, made by another
    // client leaving) is tried again.
    bool open(const std::string& display);
    void release();

private:
    xcb_connection_t* connection_ = nullptr;
};

// True once the X server behind `connection` has gone: the connection broke,
// or the server hung up its end, which shows before anyone reads that end.
// Reads nothing from the connection.
bool x11ConnectionLost(xcb_connection_t* connection);

}  // namespace tabloom::plat
