#pragma once

#include "link/LoopbackVideoSample.h"
#include "link/UplinkStats.h"

namespace tabloom {

// What the loopback receiver and the session controller see of a gateway client.
class VideoUplink {
public:
    virtual ~VideoUplink() = default;
    // Called on the receiver's queue for every sample; returns at once.
    virtual void submit(LoopbackVideoSample sample) = 0;
    // Runs synchronously on the client's queue.
    virtual UplinkStats statsSnapshot() = 0;
    // Counts one HUD update dropped as stale; asynchronous.
    virtual void noteStaleHUD() = 0;
};

}  // namespace tabloom
