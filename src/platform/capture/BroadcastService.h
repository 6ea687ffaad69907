#pragma once

#include <functional>
#include <optional>

#include "platform/capture/BroadcastSampleHandler.h"

namespace tabloom::plat {

// The broadcast service of the capture process: it starts the handler,
// delivers a video sample every frame interval, turns SIGUSR1 and SIGUSR2
// into paused and resumed, and SIGTERM or SIGINT into finished.
class BroadcastService {
public:
    // The screen frame of the refresh due at `uptime` (seconds), which is its
    // presentation time; nullopt when none could be taken this time.
    using NextSample = std::function<std::optional<SampleBuffer>(double uptime)>;

    // Blocks the lifecycle signals in the calling thread. Call it before any
    // other thread starts, so that every thread inherits the mask and the
    // signals wait for run() instead of killing the process.
    static bool blockLifecycleSignals();

    BroadcastService(BroadcastSampleHandler& handler, NextSample nextSample, double frameInterval);

    // Runs the broadcast to its end: nullopt after a finish by signal, the
    // error when the handler finished the broadcast with one.
    std::optional<BroadcastError> run();

private:
    BroadcastSampleHandler& handler_;
    NextSample nextSample_;
    double frameInterval_;
};

}  // namespace tabloom::plat
