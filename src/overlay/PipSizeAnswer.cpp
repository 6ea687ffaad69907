#include "overlay/PipSizeAnswer.h"

#include <algorithm>
#include <cmath>

namespace tabloom {

PipSizeAnswer::Decision PipSizeAnswer::given(Size size, const PipSizeLimits& limits, double now) {
    if (limits.holds(size)) {
        answersInARow_ = 0;
        return {};
    }
    // A timer set for the end of the wait fires within that millisecond.
    if (answersInARow_ > 0 && now < nextAnswerAt_ - 0.001) return {std::nullopt, nextAnswerAt_};
    const double wait = std::min(longestWait, firstWait * std::exp2(std::min(answersInARow_, 16)));
    ++answersInARow_;
    nextAnswerAt_ = now + wait;
    return {limits.fitted(size.width), nextAnswerAt_};
}

}  // namespace tabloom
