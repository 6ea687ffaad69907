#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace tabloom::plat {

// Bounds the end of the process from a thread of its own: once armed (by a
// signal asking the process to end, or by the end itself starting), it gives
// the ordinary end `bound`; when that has not finished by then, `lastResort`
// runs on the watchdog's thread and must end the process. The main thread may
// be stuck in a display that does not answer, so the last resort does only
// what is safe beside it. `armed`, when given, runs on the watchdog's thread
// as soon as it is armed, for what the end must not leave to the main thread;
// it must not block.
class EndWatchdog {
public:
    EndWatchdog(std::chrono::milliseconds bound, std::function<void()> lastResort,
                std::function<void()> armed = nullptr);
    ~EndWatchdog();
    EndWatchdog(const EndWatchdog&) = delete;
    EndWatchdog& operator=(const EndWatchdog&) = delete;

    // The bound counts from the first call. Safe in a signal handler.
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

    std::chrono::milliseconds bound_;
    std::function<void()> lastResort_;
    std::function<void()> onArmed_;
    int armed_ = -1;    // eventfd
    int stopped_ = -1;  // eventfd
    std::mutex ending_;
    bool disarmed_ = false;  // ending_
    std::thread thread_;
};

}  // namespace tabloom::plat
