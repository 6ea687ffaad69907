/*
 * Holds back an arriving open-platform set while platforms may not change, and hands it out once
 * they may. A set is returned only when it differs from the applied one.
 */
#include "session/OpenPlatformGate.h"

#include <utility>

namespace tabloom {

std::optional<PlatformSet> OpenPlatformGate::receive(const PlatformSet& set, bool canChangePlatform) {
    if (!canChangePlatform) {
        pending = set != applied ? std::optional(set) : std::nullopt;
        return std::nullopt;
    }
    pending.reset();
    if (set == applied) return std::nullopt;
    applied = set;
    return set;
}

std::optional<PlatformSet> OpenPlatformGate::settle(bool canChangePlatform) {
    if (!canChangePlatform || !pending) return std::nullopt;
    // exchange empties the hold whether or not the held set then gets applied.
    PlatformSet held = *std::exchange(pending, std::nullopt);
    if (held == applied) return std::nullopt;
    applied = held;
    return held;
}

}  // namespace tabloom
