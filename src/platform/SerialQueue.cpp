/*
 * Runs work one item at a time, in order, on a thread of its own, with delayed and repeating
 * timers on top. Callers add to the shared State under its mutex and notify its condition
 * variable. run, on the worker thread, moves due timers into the ready queue, runs items unlocked
 * one by one, and sleeps until the next deadline or a wake. Cancellation through the WorkItem is
 * checked both when a timer comes due and again just before its work runs. Once stopping is set,
 * new work is refused and nothing still queued is run.
 */
#include "platform/SerialQueue.h"

#include <pthread.h>

#include <chrono>
#include <future>

#include "platform/Clock.h"

namespace tabloom::plat {
namespace {

// Set by run on the worker thread, so isCurrent and sync can tell when they are called from the
// queue's own work.
thread_local const Queue* currentQueue = nullptr;

}  // namespace

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    // The thread holds its own copy of the state pointer, so the mutex and queues outlive this
    // object when the destructor detaches the thread.
    thread_ = std::thread([state = state_, this] { run(state, this); });
    // Thread names are limited to 15 bytes; keep the distinctive tail.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(thread_.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    // Joining from the worker itself would deadlock; the detached thread finishes its current item
    // and leaves at the next check of stopping.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();  // last owner released from inside its own work
    else
        thread_.join();
}

void SerialQueue::async(Work work) {
    {
        std::lock_guard lock(state_->mutex);
        // After stop, work is dropped without notice.
        if (state_->stopping) return;
        state_->ready.push_back(std::move(work));
    }
    state_->wake.notify_one();
}

void SerialQueue::sync(Work work) {
    // Inline on the queue's own thread, since waiting there for queued work would block the only
    // thread that could run it.
    if (isCurrent()) {
        work();
        return;
    }
    // The lambda captures work and done by reference, which holds because this frame waits on the
    // future until the work has run.
    std::promise<void> done;
    auto future = done.get_future();
    async([&] {
        work();
        done.set_value();
    });
    future.wait();
}

WorkItemPtr SerialQueue::asyncAfter(double seconds, Work work) {
    auto item = std::make_shared<WorkItem>();
    // A negative delay counts as zero.
    schedule(clock().uptime() + std::max(0.0, seconds), Timed{item, std::move(work), 0});
    return item;
}

WorkItemPtr SerialQueue::repeating(double firstDelay, double interval, Work work) {
    auto item = std::make_shared<WorkItem>();
    // The interval is at least 1 ms, so a zero or negative one cannot make the timer fire in a
    // tight loop.
    schedule(clock().uptime() + std::max(0.0, firstDelay), Timed{item, std::move(work), std::max(interval, 1e-3)});
    return item;
}

bool SerialQueue::isCurrent() const { return currentQueue == this; }

const Clock& SerialQueue::clock() const { return Clock::system(); }

void SerialQueue::schedule(double deadline, Timed timed) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->timed.emplace(deadline, std::move(timed));
    }
    state_->wake.notify_one();
}

void SerialQueue::run(const std::shared_ptr<State>& state, const Queue* self) {
    currentQueue = self;
    std::unique_lock lock(state->mutex);
    while (!state->stopping) {
        double now = Clock::system().uptime();
        // Every timer already due moves to ready before any work runs.
        while (!state->timed.empty() && state->timed.begin()->first <= now) {
            auto node = state->timed.extract(state->timed.begin());
            Timed& timed = node.mapped();
            // A cancelled timer is dropped here, which also ends a repeating one.
            if (timed.item->isCancelled()) continue;
            if (timed.interval > 0) {
                // Re-arm first so the work can cancel its own timer.
                Work copy = timed.work;
                state->ready.push_back([item = timed.item, copy] {
                    // Checked again because the timer may be cancelled after it was moved here but
                    // before the work runs.
                    if (!item->isCancelled()) copy();
                });
                // The next deadline is the last one plus the interval, but never before now, so a
                // late timer runs once and does not catch up: deadline 10, interval 1, now 13.5
                // re-arms at 13.5.
                state->timed.emplace(std::max(node.key() + timed.interval, now), std::move(timed));
            } else {
                state->ready.push_back([item = timed.item, work = std::move(timed.work)] {
                    if (!item->isCancelled()) work();
                });
            }
        }
        if (!state->ready.empty()) {
            Work work = std::move(state->ready.front());
            state->ready.pop_front();
            lock.unlock();
            work();
            work = nullptr;  // release captures outside the lock
            lock.lock();
            // Timers and stopping are checked again after every item, so timers that came due
            // meanwhile join the queue before the next item runs.
            continue;
        }
        if (state->timed.empty()) {
            state->wake.wait(lock);
        } else {
            // The time is read again because moving items took time; a deadline already past waits
            // zero.
            double wait = state->timed.begin()->first - Clock::system().uptime();
            state->wake.wait_for(lock, std::chrono::duration<double>(std::max(wait, 0.0)));
        }
    }
    currentQueue = nullptr;
}

}  // namespace tabloom::plat
