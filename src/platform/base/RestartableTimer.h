#pragma once

#include <memory>

#include "platform/base/Queue.h"

namespace tabloom::plat {

// A repeating timer that a restart moves instead of replacing: restarted
// again and again (a welcome per gateway message, say), it keeps the one
// wake-up it has queued as long as that comes no later than the new first
// deadline, and waits on from there. Its work runs when a repeating timer
// made at the last start would run it. On its queue only.
class RestartableTimer {
public:
    explicit RestartableTimer(QueuePtr queue);
    // From any thread: a wake-up still queued finds nothing to run.
    ~RestartableTimer() = default;
    RestartableTimer(const RestartableTimer&) = delete;
    RestartableTimer& operator=(const RestartableTimer&) = delete;

    // Runs `work` `interval` seconds from now, then every `interval`.
    void start(double interval, Queue::Work work);
    void cancel();
    bool running() const;

private:
    struct State;
    static void arm(const std::shared_ptr<State>& state, double at);
    static void tick(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace tabloom::plat
