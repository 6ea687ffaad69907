#pragma once

#include <chrono>
#include <optional>

namespace tabloom::plat {

// Whether a display has gone silent, from questions asked of it over time.
// A display is silent only when a question went unanswered through `bound`
// (a display slowed by a busy machine still answers within it), heard at a
// later ask, with no answer between; an answer, however late, clears it.
// Asked while one question is open, and a new one at most every `reaskAfter`
// once one was answered. Time comes with each ask.
class DisplaySilence {
public:
    using Clock = std::chrono::steady_clock;
    using milliseconds = std::chrono::milliseconds;

    DisplaySilence(milliseconds bound, milliseconds reaskAfter) : bound_(bound), reaskAfter_(reaskAfter) {}

    // Whether to ask at `now`.
    bool due(Clock::time_point now) const;
    // What an ask at `now` brought: an answer, none yet, or nullopt when it cannot tell.
    void heard(Clock::time_point now, std::optional<bool> answered);
    // Unanswered through the bound at the last ask.
    bool silent() const { return unansweredFor() >= bound_; }
    // From the first ask without an answer to the last; zero once answered.
    milliseconds unansweredFor() const;
    // A question has gone unanswered since the last answer.
    bool unanswered() const { return unansweredSince_.has_value(); }
    // The last ask found an answer.
    bool answered() const { return answeredAt_ && !unansweredSince_; }

private:
    milliseconds bound_;
    milliseconds reaskAfter_;
    std::optional<Clock::time_point> answeredAt_;
    std::optional<Clock::time_point> unansweredSince_;
    Clock::time_point lastAsk_{};
};

}  // namespace tabloom::plat
