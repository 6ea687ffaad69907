#pragma once

#include <chrono>
#include <optional>

#include "platform/process/ThreadActivity.h"

namespace tabloom::plat {

// How long a second start waits for the running copy's answer, from looks
// at that copy's main thread. A copy that is still starting answers once
// its window is up, which a loaded machine may take long: it is waited for
// while it moves (movedBetween), up to `busyBound` from the request. One
// seen still through `stillBound` (stopped, or stuck where it waits) will
// not answer; nothing counts as still before the first look. A copy the
// kernel says nothing of (gone, or in another namespace) is still. Time
// comes with each look.
class HandOverWait {
public:
    using Clock = std::chrono::steady_clock;
    using milliseconds = std::chrono::milliseconds;

    struct Bounds {
        milliseconds stillBound;
        milliseconds busyBound;
    };
    enum class Verdict { waiting, stopped, stuck, outOfTime };

    HandOverWait(Bounds bounds, Clock::time_point askedAt);

    Verdict look(Clock::time_point now, const std::optional<ThreadActivity>& copy);
    const Bounds& bounds() const { return bounds_; }

private:
    Bounds bounds_;
    Clock::time_point askedAt_;
    Clock::time_point lastMoved_;
    bool looked_ = false;
    std::optional<ThreadActivity> last_;
};

}  // namespace tabloom::plat
