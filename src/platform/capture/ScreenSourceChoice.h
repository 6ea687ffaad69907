#pragma once

#include <optional>
#include <string_view>

namespace tabloom::plat {

enum class ScreenSourceKind { x11, portal };

// The screen source of a recording: the one asked for on the command line,
// else the ScreenCast portal in a Wayland session (whose X server, XWayland,
// holds only the X clients) and the X11 screen elsewhere. The arguments are
// $XDG_SESSION_TYPE and $WAYLAND_DISPLAY, empty when unset.
ScreenSourceKind chooseScreenSource(std::optional<ScreenSourceKind> requested, std::string_view sessionType,
                                    std::string_view waylandDisplay);

}  // namespace tabloom::plat
