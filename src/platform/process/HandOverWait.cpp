#include "platform/process/HandOverWait.h"

namespace tabloom::plat {

HandOverWait::HandOverWait(Bounds bounds, Clock::time_point askedAt)
    : bounds_(bounds), askedAt_(askedAt), lastMoved_(askedAt) {}

HandOverWait::Verdict HandOverWait::look(Clock::time_point now, const std::optional<ThreadActivity>& copy) {
    // What happened before the first look was not seen: stillness counts from it.
    const bool moved = copy && last_ && movedBetween(*last_, *copy);
    if (!looked_ || moved) lastMoved_ = now;
    looked_ = true;
    last_ = copy;
    if (now - askedAt_ >= bounds_.busyBound) return Verdict::outOfTime;
    if (now - lastMoved_ < bounds_.stillBound) return Verdict::waiting;
    return copy && copy->stopped ? Verdict::stopped : Verdict::stuck;
}

}  // namespace tabloom::plat
