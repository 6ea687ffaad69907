#include "overlay/PipSizeAnswer.h"

#include <algorithm>
#include <cmath>

namespace tabloom {
namespace {

double waitAfter(int answers) {
    return std::min(PipSizeAnswer::longestWait, PipSizeAnswer::firstWait * std::exp2(std::min(answers, 16)));
}

}  // namespace

PipSizeAnswer::Decision PipSizeAnswer::given(Size size, const PipSizeLimits& limits, double now) {
    if (limits.holds(size)) {
        answersInARow_ = 0;
        dueAt_.reset();
        return {};
    }
    if (!dueAt_) dueAt_ = now + waitAfter(answersInARow_);
    // A timer set for the end of the wait fires within that millisecond.
    if (now < *dueAt_ - 0.001) return {std::nullopt, dueAt_};
    ++answersInARow_;
    dueAt_ = now + waitAfter(answersInARow_);
    return {limits.fitted(size.width), dueAt_};
}

}  // namespace tabloom
