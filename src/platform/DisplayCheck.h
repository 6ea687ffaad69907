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

// True when an X server answers on `display`.
bool x11DisplayOpens(const std::string& display);

// True once the X server behind `connection` has gone: the connection broke,
// or the server hung up its end, which shows before anyone reads that end.
// Reads nothing from the connection.
bool x11ConnectionLost(xcb_connection_t* connection);

}  // namespace tabloom::plat
