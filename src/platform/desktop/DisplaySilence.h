#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace tabloom::plat {

// Whether a display has gone silent, from questions asked of it at the
// watchdog's looks. Silent: its connection broke, or a question went
// unanswered through `silent` counting only the time between looks that
// came on time. A look later than `lateLook` after the one before means the
// machine is busy: the time across it is the machine's, not the display's,
// and a display starved with everything else is slow, not silent. An
// answer, however late, clears it. An open question is asked at every
// look, an answered display again after `reaskAfter`. Time comes with each ask.
class DisplaySilence {
public:
    using Clock = std::chrono::steady_clock;
    using milliseconds = std::chrono::milliseconds;

    enum class Heard { answered, unanswered, broken };
    struct Bounds {
        milliseconds silent;
        milliseconds reaskAfter;
        milliseconds lateLook;
    };

    explicit DisplaySilence(Bounds bounds) : bounds_(bounds) {}

    // Whether to ask at `now`.
    bool due(Clock::time_point now) const;
    // What an ask at `now` brought; nullopt when it cannot tell.
    void heard(Clock::time_point now, std::optional<Heard> heard);
    bool silent() const { return broken_ || unansweredOnTime_ >= bounds_.silent; }
    bool broken() const { return broken_; }
    // A question has gone unanswered since the last answer.
    bool unanswered() const { return unansweredSince_.has_value(); }
    // The last ask found an answer.
    bool answered() const { return answeredAt_ && !unansweredSince_; }
    // From the first ask without an answer to the last; zero once answered.
    milliseconds unansweredFor() const;
    // The part of it between looks that came on time.
    milliseconds unansweredOnTime() const { return unansweredOnTime_; }
    // The longest a question went unanswered, answered since or not.
    milliseconds longestUnanswered() const { return std::max(longest_, unansweredFor()); }

private:
    Bounds bounds_;
    std::optional<Clock::time_point> answeredAt_;
    std::optional<Clock::time_point> unansweredSince_;
    Clock::time_point lastAsk_{};
    milliseconds unansweredOnTime_{0};
    milliseconds longest_{0};
    bool broken_ = false;
};

}  // namespace tabloom::plat
