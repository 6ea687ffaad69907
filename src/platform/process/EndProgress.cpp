/*
 * Each look moves lastProgress_ when the thread progressed and stepReached_ when the step changed,
 * then judges the time elapsed against the bounds. stillFor and atStepFor measure up to the last
 * look, not to now.
 */
#include "platform/process/EndProgress.h"

namespace tabloom::plat {

EndProgress::EndProgress(Bounds bounds, Clock::time_point askedAt)
    : bounds_(bounds), askedAt_(askedAt), lastProgress_(askedAt), stepReached_(askedAt), lastLook_(askedAt) {}

bool EndProgress::progressed(const Look& look) const {
    if (look.step != last_->step) return true;
    // When either look lacks activity, only a step change counts as progress.
    if (!look.activity || !last_->activity) return false;
    return movedBetween(*last_->activity, *look.activity);
}

EndProgress::Verdict EndProgress::look(Clock::time_point now, const Look& look) {
    // What happened before the first look was not seen: stillness counts from it.
    if (!last_ || progressed(look)) lastProgress_ = now;
    if (!last_ || look.step != last_->step) stepReached_ = now;
    last_ = look;
    lastLook_ = now;
    // Checked first, so out of time wins over stuck. Example: with outerBound 3000 ms, a look 3000
    // ms after askedAt is outOfTime even right after progress.
    if (now - askedAt_ >= bounds_.outerBound) return Verdict::outOfTime;
    if (now - lastProgress_ >= bounds_.stillBound) return Verdict::stuck;
    return Verdict::going;
}

EndProgress::milliseconds EndProgress::stillFor() const {
    return std::chrono::duration_cast<milliseconds>(lastLook_ - lastProgress_);
}

EndProgress::milliseconds EndProgress::atStepFor() const {
    return std::chrono::duration_cast<milliseconds>(lastLook_ - stepReached_);
}

}  // namespace tabloom::plat
