#pragma once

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
// scheduler's account of the thread that runs it.
class EndWatchdog {
public:
    struct Seen {
        EndProgress::Verdict verdict = EndProgress::Verdict::going;
        int step = 0;
        std::chrono::milliseconds stillFor{0};
        std::chrono::milliseconds atStepFor{0};
        std::chrono::milliseconds sinceArmed{0};
        // Whether what the end may wait for answered, when it was asked.
        std::optional<bool> answered;
    };
    struct Watch {
        EndProgress::Bounds bounds;
        std::chrono::milliseconds interval{20};
        std::function<EndProgress::Look()> look;
        // Asked, at most once a still bound, while the end has reached no
        // step for that long; nullopt when it cannot tell. Bounded.
        std::function<std::optional<bool>()> answers;
    };

    EndWatchdog(Watch settings, std::function<void(const Seen&)> lastResort, std::function<void()> armed = nullptr);
    ~EndWatchdog();
    EndWatchdog(const EndWatchdog&) = delete;
    EndWatchdog& operator=(const EndWatchdog&) = delete;

    // The bounds count from the first call. Safe in a signal handler.
    void arm() noexcept;
    // The ordinary end is done: the last resort never runs. When it is
    // already under way this waits for it, and it ends the process.
    void disarm();

    // The process's watchdog, which signal handlers arm through armProcess().
    // A signal that came before one was installed arms it when it is.
    static void install(EndWatchdog* watchdog);
    // Safe in a signal handler.
    static void armProcess() noexcept;

private:
    void watch();
    // Looks until the end is stuck or out of time (true), or is done (false).
    bool lookUntilVerdict(std::chrono::steady_clock::time_point armedAt, Seen& seen);

    Watch watch_;
    std::function<void(const Seen&)> lastResort_;
    std::function<void()> onArmed_;
    int armed_ = -1;    // eventfd
    int stopped_ = -1;  // eventfd
    std::mutex ending_;
    bool disarmed_ = false;  // ending_
    std::thread thread_;
};

}  // namespace tabloom::plat
