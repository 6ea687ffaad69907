/*
 * Folds what each ask brought into answered and unanswered times: due picks when to ask, heard
 * records the outcome, and silent compares the on-time unanswered time with the bound.
 */
#include "platform/desktop/DisplaySilence.h"

namespace tabloom::plat {

bool DisplaySilence::due(Clock::time_point now) const {
    // With a question open, or no answer ever heard, the display is asked at every look.
    if (unansweredSince_ || !answeredAt_) return true;
    return now - *answeredAt_ >= bounds_.reaskAfter;
}

void DisplaySilence::heard(Clock::time_point now, std::optional<Heard> heard) {
    // Nothing to go by: what was heard before stands.
    if (!heard) return;
    const auto sinceLastAsk = std::chrono::duration_cast<milliseconds>(now - lastAsk_);
    const bool wasOpen = unansweredSince_.has_value();
    lastAsk_ = now;
    if (*heard == Heard::answered) {
        longest_ = std::max(longest_, unansweredFor());
        answeredAt_ = now;
        unansweredSince_.reset();
        unansweredOnTime_ = milliseconds(0);
        return;
    }
    if (*heard == Heard::broken) broken_ = true;
    if (!wasOpen) {
        unansweredSince_ = now;
    } else if (sinceLastAsk <= bounds_.lateLook) {
        unansweredOnTime_ += sinceLastAsk;
    }
}

DisplaySilence::milliseconds DisplaySilence::unansweredFor() const {
    if (!unansweredSince_) return milliseconds(0);
    return std::chrono::duration_cast<milliseconds>(lastAsk_ - *unansweredSince_);
}

}  // namespace tabloom::plat
