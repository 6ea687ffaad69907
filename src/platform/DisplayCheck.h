#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace tabloom::plat {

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
