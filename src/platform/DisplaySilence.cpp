/*
 * Tracks the time of the last answer and of the first unanswered ask since it; heard() updates
 * both, and unansweredFor() spans that first miss to the latest ask.
 */
#include "platform/DisplaySilence.h"

namespace tabloom::plat {

bool DisplaySilence::due(Clock::time_point now) const {
    if (unansweredSince_ || !answeredAt_) return true;
    return now - *answeredAt_ >= reaskAfter_;
}

void DisplaySilence::heard(Clock::time_point now, std::optional<bool> answered) {
    // Nothing to go by: what was heard before stands.
    if (!answered) return;
    lastAsk_ = now;
    if (*answered) {
        answeredAt_ = now;
        unansweredSince_.reset();
    } else if (!unansweredSince_) {
        unansweredSince_ = now;
    }
}

DisplaySilence::milliseconds DisplaySilence::unansweredFor() const {
    if (!unansweredSince_) return milliseconds(0);
    return std::chrono::duration_cast<milliseconds>(lastAsk_ - *unansweredSince_);
}

}  // namespace tabloom::plat
