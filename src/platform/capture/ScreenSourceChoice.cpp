/*
 * Picks the screen source: an explicit request wins; otherwise a "wayland" session type or any
 * non-empty WAYLAND_DISPLAY selects the portal, else X11.
 */
#include "platform/capture/ScreenSourceChoice.h"

namespace tabloom::plat {

ScreenSourceKind chooseScreenSource(std::optional<ScreenSourceKind> requested, std::string_view sessionType,
                                    std::string_view waylandDisplay) {
    if (requested) return *requested;
    return sessionType == "wayland" || !waylandDisplay.empty() ? ScreenSourceKind::portal : ScreenSourceKind::x11;
}

}  // namespace tabloom::plat
