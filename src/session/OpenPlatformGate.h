#pragma once

#include <optional>

#include "core/GameCatalog.h"

namespace tabloom {

// The open set in force and a newer one held back while platforms may not
// change (a broadcast, a session, a sign-in request or a device binding).
struct OpenPlatformGate {
    PlatformSet applied;
    std::optional<PlatformSet> pending;

    // A set has arrived. Returns the set to apply now, if any; otherwise a
    // differing set is held (replacing an older one) and an equal one clears
    // the hold.
    std::optional<PlatformSet> receive(const PlatformSet& set, bool canChangePlatform);
    // Platforms may change again: returns the held set when it must be applied.
    std::optional<PlatformSet> settle(bool canChangePlatform);

    bool operator==(const OpenPlatformGate&) const = default;
};

}  // namespace tabloom
