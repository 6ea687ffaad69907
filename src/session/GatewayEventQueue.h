#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/UplinkEvent.h"

namespace tabloom {

// Gateway events on their way to the main thread. A gateway can repeat most
// of its messages at will (HUD frames, advice, balance, hand cost, guidance,
// worker status, ...): each of those only sets a value, so of one kind of one
// session only the newest waits, and a flood costs one pending entry, not one
// task per message. The client's own events (state, welcome, ready) are never
// merged and close the run before them: what came before such an event is
// delivered before it, what came after it, after it. Safe from any thread.
class GatewayEventQueue {
public:
    struct Entry {
        UplinkEvent event;
        // HUD frames of the same session that arrived while this one waited
        // and are older than it: stale, to be counted where it is handled.
        int staleBehind = 0;
    };

    // Adds `event`. True when the queue was empty: the caller then schedules
    // one take() on the main thread.
    bool push(UplinkEvent event);
    // Everything waiting, in delivery order.
    std::vector<Entry> take();
    std::size_t size() const;

private:
    struct Pending {
        Entry entry;
        // Merged with newer events of the same key; none: closes the run.
        std::optional<std::string> key;
    };

    static std::optional<std::string> mergeKey(const UplinkEvent& event);
    static const HUDEvent* hudOf(const UplinkEvent& event);

    mutable std::mutex mutex_;
    std::deque<Pending> pending_;
};

}  // namespace tabloom
