/*
 * Runs work one item at a time on a thread that the queue owns. async() appends to ready_, while
 * asyncAfter() and repeating() put entries into timed_, keyed by their deadline on the system
 * uptime clock. On each pass, run() moves every due timed entry into ready_, runs one ready item
 * with the lock released, and otherwise sleeps on wake_ until something is posted or the earliest
 * deadline comes. The thread-local currentQueue marks the queue whose thread is running, which
 * isCurrent() relies on. run() also uses it to notice that the queue was destroyed by its own
 * work.
 */
#include "platform/base/SerialQueue.h"

#include <pthread.h>

#include <chrono>
#include <future>

#include "platform/base/Clock.h"

namespace tabloom::plat {
namespace {

// Set only by run() on the queue's own thread, so every other thread reads nullptr here.
thread_local const Queue* currentQueue = nullptr;

}  // namespace

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    // The thread is started in the body, after all other members are built, because run() uses
    // them at once.
    thread_ = std::thread([this] { run(); });
    // Thread names are limited to 15 bytes; keep the distinctive tail.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(thread_.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // When the last owner lets go inside this queue's own work, the thread would be joining
    // itself, so it is detached instead.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // last owner released from inside its own work
        currentQueue = nullptr;  // tells run() that this object is gone
    } else {
        thread_.join();
    }
}

void SerialQueue::async(Work work) {
    {
        std::lock_guard lock(mutex_);
        // After destruction has begun, new work is dropped without a word.
        if (stopping_) return;
        ready_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialQueue::sync(Work work) {
    // Posting and waiting here would block the thread on work that only it can run.
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    auto future = done.get_future();
    // Capturing by reference is fine because this frame waits for the promise before it returns.
    async([&] {
        work();
        done.set_value();
    });
    future.wait();
}

WorkItemPtr SerialQueue::asyncAfter(double seconds, Work work) {
    auto item = std::make_shared<WorkItem>();
    // A negative delay counts as zero, and the returned item can cancel the work until it runs.
    schedule(clock().uptime() + std::max(0.0, seconds), Timed{item, std::move(work), 0});
    return item;
}

WorkItemPtr SerialQueue::repeating(double firstDelay, double interval, Work work) {
    auto item = std::make_shared<WorkItem>();
    // The interval is at least 1 ms, so a zero or negative interval cannot make the loop spin.
    schedule(clock().uptime() + std::max(0.0, firstDelay), Timed{item, std::move(work), std::max(interval, 1e-3)});
    return item;
}

bool SerialQueue::isCurrent() const { return currentQueue == this; }

const Clock& SerialQueue::clock() const { return Clock::system(); }

void SerialQueue::schedule(double deadline, Timed timed) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        timed_.emplace(deadline, std::move(timed));
    }
    wake_.notify_one();
}

void SerialQueue::run() {
    currentQueue = this;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        double now = clock().uptime();
        // Due entries are handed to ready_ in deadline order, and entries with equal deadlines
        // keep the order they were posted in.
        while (!timed_.empty() && timed_.begin()->first <= now) {
            auto node = timed_.extract(timed_.begin());
            Timed& timed = node.mapped();
            // A cancelled entry is dropped and not re-armed, which is how a repeating timer ends.
            if (timed.item->isCancelled()) continue;
            if (timed.interval > 0) {
                // Re-arm first so the work can cancel its own timer.
                Work copy = timed.work;
                // Cancellation is checked again at run time, because cancel() may come after the
                // entry was moved into ready_.
                ready_.push_back([item = timed.item, copy] {
                    if (!item->isCancelled()) copy();
                });
                // The next deadline is the old one plus the interval, but never earlier than now.
                // With deadline 10, interval 1 and now 13.5, it is 13.5 and not 11, so missed runs
                // are not made up in a burst.
                timed_.emplace(std::max(node.key() + timed.interval, now), std::move(timed));
            } else {
                ready_.push_back([item = timed.item, work = std::move(timed.work)] {
                    if (!item->isCancelled()) work();
                });
            }
        }
        // Only one item runs per pass, so timers that come due in the meantime are checked between
        // items.
        if (!ready_.empty()) {
            Work work = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            work();
            work = nullptr;  // release captures outside the lock
            if (currentQueue != this) return;  // the work destroyed this queue
            lock.lock();
            continue;
        }
        if (timed_.empty()) {
            // With nothing scheduled, the thread sleeps until async(), schedule() or the
            // destructor notifies it.
            wake_.wait(lock);
        } else {
            double wait = timed_.begin()->first - clock().uptime();
            // A wake-up that comes early just goes round the loop again and recomputes the wait.
            wake_.wait_for(lock, std::chrono::duration<double>(std::max(wait, 0.0)));
        }
    }
    // This is reached after a stop that is joined; a destroyed queue already returned above.
    currentQueue = nullptr;
}

}  // namespace tabloom::plat
