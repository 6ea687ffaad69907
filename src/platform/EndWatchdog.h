#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/EndProgress.h"

namespace tabloom::plat {

// Bounds the end of the process from a thread of its own. Once armed (by a
// signal asking the process to end, or by the end itself starting), it
// looks at the end every `interval`; when the end is stuck or out of time
// (EndProgress), `lastResort` runs on the watchdog's thread with what it
// saw, and must end the process. An end that has reached no step for the
// still bound is also stuck when what it may wait for (`answers`: the
// display) does not answer, even while its thread runs, as one spinning
// beside a display that stopped does. The main thread may be stuck in a display
// that does not answer, so the last resort does only what is safe beside
// it. `armed`, when given, runs on the watchdog's thread as soon as it is
// armed, for what the end must not leave to the main thread; it must not
// block. `look` must not block either: it reads the end's step and the
// scheduler's account of the thread that runs it. On a busy machine this
// thread may wake late: its bounds count from when the end was asked for,
// so a late wake-up acts at once.
class EndWatchdog {
public:
    using Clock = std::chrono::steady_clock;
    using milliseconds = std::chrono::milliseconds;

    // What one question to what the end may wait for brought.
    struct Answer {
        bool answered = false;
        // How long the question has gone without an answer, over all its asks.
        milliseconds waited{0};
    };
    // A question as this thread heard it. A "no" heard while the thread ran
    // late (it woke for the look before, or its question came back, more
    // than `lateSlack` after it meant to) is not believed: the machine starved the watchdog, and
    // likely what it asked too. Then `answered` is nullopt, `doubted` is set
    // and `lateBy` says how late the thread was.
    struct Heard {
        std::optional<bool> answered;
        bool doubted = false;
        milliseconds unansweredFor{0};
        milliseconds lateBy{0};
    };
    struct Seen {
        EndProgress::Verdict verdict = EndProgress::Verdict::going;
        int step = 0;
        milliseconds stillFor{0};
        milliseconds atStepFor{0};
        // Since the end was asked for: the signal or the close, not this thread's wake-up.
        milliseconds sinceArmed{0};
        // The last question's answer, when one was asked.
        Heard display;
    };
    struct Watch {
        EndProgress::Bounds bounds;
        milliseconds interval{20};
        std::function<EndProgress::Look()> look;
        // Asked while the end has reached no step for the still bound: at
        // most once a still bound, or at the next look after a "no" that was
        // not believed. Waits `answerBound` at most; nullopt when it cannot tell.
        std::function<std::optional<Answer>()> answers;
        milliseconds answerBound{100};
        milliseconds lateSlack{50};
    };

    EndWatchdog(Watch settings, std::function<void(const Seen&)> lastResort, std::function<void()> armed = nullptr);
    ~EndWatchdog();
    EndWatchdog(const EndWatchdog&) = delete;
    EndWatchdog& operator=(const EndWatchdog&) = delete;

    // The end was asked for at `at`: the bounds count from the first call's
    // time, however late this thread wakes. Safe in a signal handler.
    void arm(Clock::time_point at = Clock::now()) noexcept;
    // The ordinary end is done: the last resort never runs. When it is
    // already under way this waits for it, and it ends the process.
    void disarm();

    // Asks `answers` once more, timed as the looks are; on the watchdog's
    // thread only (the last resort runs there).
    Heard ask();

    // The process's watchdog, which signal handlers arm through armProcess().
    // A signal that came before one was installed arms it when it is, from
    // the signal's time.
    static void install(EndWatchdog* watchdog);
    // Safe in a signal handler.
    static void armProcess() noexcept;

private:
    void watch();
    // Looks until the end is stuck or out of time (true), or is done (false).
    bool lookUntilVerdict(Clock::time_point askedAt, Seen& seen);
    // How late this thread runs now, for what it meant to do at `due`.
    static milliseconds lateFor(Clock::time_point due);

    Watch watch_;
    std::function<void(const Seen&)> lastResort_;
    std::function<void()> onArmed_;
    int armed_ = -1;    // eventfd
    int stopped_ = -1;  // eventfd
    // When the end was first asked for, in the steady clock's nanoseconds; 0 until then.
    std::atomic<Clock::rep> askedAtNs_{0};
    // How late this thread woke for its last look; its own thread only.
    milliseconds late_{0};
    std::mutex ending_;
    bool disarmed_ = false;  // ending_
    std::thread thread_;
};

}  // namespace tabloom::plat
