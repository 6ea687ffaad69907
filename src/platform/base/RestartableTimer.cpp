#include "platform/base/RestartableTimer.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"

namespace tabloom::plat {

namespace {
// A wake-up this close to its deadline counts as on time: the queue adds the
// delay to its own reading of the clock.
constexpr double restartSlack = 1e-9;
}  // namespace

struct RestartableTimer::State {
    QueuePtr queue;
    Queue::Work work;
    double interval = 0;
    double due = 0;
    double armedFor = 0;
    WorkItemPtr wakeUp;
    bool running = false;
};

RestartableTimer::RestartableTimer(QueuePtr queue) : state_(std::make_shared<State>()) {
    state_->queue = std::move(queue);
}

void RestartableTimer::start(double interval, Queue::Work work) {
    State& s = *state_;
    s.interval = std::max(interval, 1e-3);
    s.work = std::move(work);
    s.due = s.queue->clock().uptime() + s.interval;
    s.running = true;
    if (s.wakeUp && s.armedFor <= s.due) return;
    arm(state_, s.due);
}

void RestartableTimer::cancel() {
    State& s = *state_;
    s.running = false;
    s.work = nullptr;
    if (s.wakeUp) s.wakeUp->cancel();
    s.wakeUp.reset();
}

bool RestartableTimer::running() const { return state_->running; }

void RestartableTimer::arm(const std::shared_ptr<State>& state, double at) {
    if (state->wakeUp) state->wakeUp->cancel();
    state->armedFor = at;
    std::weak_ptr<State> weak = state;
    state->wakeUp = state->queue->asyncAfter(at - state->queue->clock().uptime(), [weak] {
        if (auto s = weak.lock()) tick(s);
    });
}

void RestartableTimer::tick(const std::shared_ptr<State>& state) {
    State& s = *state;
    s.wakeUp.reset();
    if (!s.running) return;
    const double now = s.queue->clock().uptime();
    if (now + restartSlack < s.due) {
        arm(state, s.due);
        return;
    }
    // Re-armed first, so the work may restart or cancel its own timer. A
    // wake-up late by more than an interval runs the work once, as a
    // repeating timer does: the next deadline is the first on the grid after now.
    s.due += s.interval * (std::floor(std::max(0.0, now - s.due) / s.interval) + 1);
    arm(state, s.due);
    Queue::Work work = s.work;
    work();
}

}  // namespace tabloom::plat
