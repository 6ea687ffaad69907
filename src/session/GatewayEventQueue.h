#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/ReadGate.h"
#include "link/UplinkEvent.h"

namespace tabloom {

// Gateway events on their way to the main thread. A message whose handler
// only assigns what it carries (advice, balance, hand cost, guidance, error,
// a known advice model) waits once per kind and session: a newer one
// replaces it, since handling the newest alone leaves what handling each in
// turn leaves. Every other event is kept as it came and closes the run
// before it: what came before it is delivered before it, what came after it,
// after it. Whatever the gateway sends, at most `readLimit` entries wait:
// from there on the clients read no further until the main thread drains.
// Safe from any thread.
class GatewayEventQueue {
public:
    static constexpr std::size_t readLimit = 256;

    // Adds `event`. True when the queue was empty: the caller then schedules
    // one take() on the main thread.
    bool push(UplinkEvent event);
    // Everything waiting, in delivery order; the clients may read on.
    std::vector<UplinkEvent> take();
    std::size_t size() const;
    // Handed to the gateway clients, which consult it before each read.
    const std::shared_ptr<ReadGate>& readGate() const { return gate_; }

private:
    struct Pending {
        UplinkEvent event;
        // Replaced by newer events of the same key; none: closes the run.
        std::optional<std::string> key;
    };

    static std::optional<std::string> mergeKey(const UplinkEvent& event);

    mutable std::mutex mutex_;
    std::deque<Pending> pending_;
    std::shared_ptr<ReadGate> gate_ = std::make_shared<ReadGate>();
};

}  // namespace tabloom
