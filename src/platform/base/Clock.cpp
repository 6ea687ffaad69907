/*
 * Supplies the real clocks from the OS and a hand-driven ManualClock for tests. The manual clock
 * guards both of its values with a mutex, so any thread may read them.
 */
#include "platform/base/Clock.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace tabloom::plat {

Clock& Clock::system() {
    // Never destroyed: detached queue threads may still read it during exit.
    static SystemClock* clock = new SystemClock;
    return *clock;
}

double SystemClock::uptime() const {
    timespec ts{};
    // CLOCK_MONOTONIC does not jump when the wall clock is set, so adjusting the wall clock does
    // not move uptime.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::int64_t SystemClock::wallMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

ManualClock::ManualClock(double uptime, std::int64_t wallMs) : uptime_(uptime), wallMs_(wallMs) {}

double ManualClock::uptime() const {
    std::lock_guard lock(mutex_);
    return uptime_;
}

std::int64_t ManualClock::wallMs() const {
    std::lock_guard lock(mutex_);
    return wallMs_;
}

void ManualClock::advance(double seconds) {
    std::lock_guard lock(mutex_);
    uptime_ += seconds;
    // Rounded to the nearest millisecond, with halves going away from zero: 0.0015 s adds 2 ms.
    wallMs_ += static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

// setUptime and setWallMs each move one clock alone, so the two can drift apart.
void ManualClock::setUptime(double seconds) {
    std::lock_guard lock(mutex_);
    uptime_ = seconds;
}

void ManualClock::setWallMs(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    wallMs_ = ms;
}

}  // namespace tabloom::plat
