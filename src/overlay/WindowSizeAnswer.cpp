#include "overlay/WindowSizeAnswer.h"

#include <algorithm>
#include <cmath>

namespace tabloom {
namespace {

double waitAfter(int answers) {
    return std::min(WindowSizeAnswer::longestWait, WindowSizeAnswer::firstWait * std::exp2(std::min(answers, 16)));
}

}  // namespace

WindowSizeAnswer::Decision WindowSizeAnswer::given(std::optional<Size> nearest, double now) {
    if (!nearest) {
        answersInARow_ = 0;
        dueAt_.reset();
        return {};
    }
    if (!dueAt_) dueAt_ = now + waitAfter(answersInARow_);
    // A timer set for the end of the wait fires within that millisecond.
    if (now < *dueAt_ - 0.001) return {std::nullopt, dueAt_};
    ++answersInARow_;
    dueAt_ = now + waitAfter(answersInARow_);
    return {nearest, dueAt_};
}

}  // namespace tabloom
