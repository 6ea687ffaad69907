#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/desktop/DisplaySilence.h"
#include "platform/process/EndProgress.h"

namespace tabloom::plat {

// Bounds the end of the process from a thread of its own. Once armed (by a
// signal asking the process to end, or by the end itself starting), it
// looks at the end every `interval`; when the end is stuck or out of time
// (EndProgress), `lastResort` runs on the watchdog's thread with what it
// saw, and must end the process. An end that has reached no step for the
// still bound is also stuck when what it may wait for (`answers`: the
// display) is silent while its thread waits on it, or is never found
// waiting on anything else: that thread may run all along, as one woken
// again and again by signals does. The main thread may
// be stuck in a display that does not answer, so the last resort does only
// what is safe beside it. `armed`, when given, runs on the watchdog's
// thread as soon as it is armed, for what the end must not leave to the
// main thread; it must not block. Neither may `look`, `answers` nor
// `waitedOn`: they read the end's step, the scheduler's account of the
// thread that runs it, and a question's state. On a busy machine this
// thread may wake late: its bounds count from when the end was asked for,
// so a late wake-up acts at once.
class EndWatchdog {
public:
    using Clock = std::chrono::steady_clock;
    using milliseconds = std::chrono::milliseconds;

    // What the display's questions brought, as DisplaySilence heard them.
    struct Heard {
        // true: it answered; false: silent, with the end's thread found
        // waiting on it or on nothing else; nullopt: not known, or not
        // long enough to tell.
        std::optional<bool> answered;
        // Unanswered for a while but not found silent: the day log keeps it.
        bool doubted = false;
        // A question open, not yet silent, that the end's thread may wait
        // for: a still end is not called stuck before it is decided.
        bool pending = false;
        milliseconds unansweredFor{0};
    };
    struct Seen {
        EndProgress::Verdict verdict = EndProgress::Verdict::going;
        int step = 0;
        milliseconds stillFor{0};
        milliseconds atStepFor{0};
        // Since the end was asked for: the signal or the close, not this thread's wake-up.
        milliseconds sinceArmed{0};
        // What the display's questions brought by the last look.
        Heard display;
    };
    struct Watch {
        EndProgress::Bounds bounds;
        milliseconds interval{20};
        std::function<EndProgress::Look()> look;
        // What the question open brought, without waiting for it (a new
        // one is opened when none is); nullopt when it cannot tell. Asked
        // from the first look on, as DisplaySilence says.
        std::function<std::optional<DisplaySilence::Heard>()> answers;
        // Whether the end's thread waits on what `answers` asks (false: on
        // something else; nullopt: it runs, or cannot tell); looked at while
        // a question goes unanswered.
        std::function<std::optional<bool>()> waitedOn;
        DisplaySilence::Bounds display{.silent = milliseconds(500), .reaskAfter = milliseconds(200),
                                       .lateLook = milliseconds(100)};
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

    // Asks `answers` once more when a question is due; on the watchdog's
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
    Heard hear(Clock::time_point now);

    Watch watch_;
    std::function<void(const Seen&)> lastResort_;
    std::function<void()> onArmed_;
    int armed_ = -1;    // eventfd
    int stopped_ = -1;  // eventfd
    // When the end was first asked for, in the steady clock's nanoseconds; 0 until then.
    std::atomic<Clock::rep> askedAtNs_{0};
    // Its own thread only.
    DisplaySilence silence_;
    // Where the end's thread was found while the display said nothing.
    bool seenWaitingOnIt_ = false;
    bool seenWaitingElsewhere_ = false;
    std::mutex ending_;
    bool disarmed_ = false;  // ending_
    std::thread thread_;
};

}  // namespace tabloom::plat
