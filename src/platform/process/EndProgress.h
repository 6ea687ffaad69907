#pragma once

#include <chrono>
#include <optional>

#include "platform/process/ThreadActivity.h"

namespace tabloom::plat {

// Whether an end under way is slow or stuck, from looks at the thread that
// runs it: a step reached, or the thread seen running or somewhere else
// than at the last look, is progress. Where the kernel does not say where
// the thread is, time run or a wait for a processor is. Only an end seen
// without any through `stillBound` is stuck, however slow the machine;
// nothing counts as still before the first look, which may come late on a
// busy machine. Past `outerBound` from the event that asked for the end it
// is out of time, progress or not, from the first look on. Time comes with
// each look.
class EndProgress {
public:
    using Clock = std::chrono::steady_clock;
    using milliseconds = std::chrono::milliseconds;

    struct Bounds {
        milliseconds stillBound;
        milliseconds outerBound;
    };
    struct Look {
        int step = 0;
        // nullopt where the kernel does not tell: then only steps count.
        std::optional<ThreadActivity> activity;
    };
    enum class Verdict { going, stuck, outOfTime };

    // `askedAt`: when the end was asked for (the signal, the close).
    EndProgress(Bounds bounds, Clock::time_point askedAt);

    Verdict look(Clock::time_point now, const Look& look);
    // Since the last progress seen, as of the last look.
    milliseconds stillFor() const;
    // Since the step was seen reached (or first seen), as of the last look.
    milliseconds atStepFor() const;
    int step() const { return last_ ? last_->step : 0; }

private:
    bool progressed(const Look& look) const;

    Bounds bounds_;
    Clock::time_point askedAt_;
    Clock::time_point lastProgress_;
    Clock::time_point stepReached_;
    Clock::time_point lastLook_;
    std::optional<Look> last_;
};

}  // namespace tabloom::plat
