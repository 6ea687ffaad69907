#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tabloom::plat {

// A mutex whose lock can wait until a deadline, for std::unique_lock(mutex,
// deadline). std::timed_mutex does the same, but libstdc++ waits in
// pthread_mutex_clocklock, which the thread sanitizer does not see: it then
// reports each unlock as one of an unlocked mutex.
class TimedMutex {
public:
    void lock() {
        std::unique_lock guard(state_);
        released_.wait(guard, [this] { return !held_; });
        held_ = true;
    }
    bool try_lock() {
        std::lock_guard guard(state_);
        if (held_) return false;
        held_ = true;
        return true;
    }
    template <class Clock, class Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        std::unique_lock guard(state_);
        if (!released_.wait_until(guard, deadline, [this] { return !held_; })) return false;
        held_ = true;
        return true;
    }
    void unlock() {
        {
            std::lock_guard guard(state_);
            held_ = false;
        }
        released_.notify_one();
    }

private:
    std::mutex state_;
    std::condition_variable released_;
    bool held_ = false;
};

}  // namespace tabloom::plat
