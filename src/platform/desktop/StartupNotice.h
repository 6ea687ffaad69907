#pragma once

#include <string>

namespace tabloom::plat {

// The message that ends a launcher's startup notification `id` (its busy
// cursor, its "starting" entry): "remove: ID=<id>", quoted where needed.
std::string startupRemoveMessage(const std::string& id);

// Sends that message on the X display `display` as the startup-notification
// protocol wants it: client messages to the root window, 20 bytes each, the
// first of type _NET_STARTUP_INFO_BEGIN. A start that shows no window of its
// own must, or the launcher waits until its own time-out. False when the
// display cannot be reached.
bool completeStartupNotification(const std::string& display, const std::string& id);

}  // namespace tabloom::plat
