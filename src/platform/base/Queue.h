#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace tabloom::plat {

class Clock;

// Handle of scheduled work; a cancelled item never runs (again).
class WorkItem {
public:
    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> cancelled_{false};
};
using WorkItemPtr = std::shared_ptr<WorkItem>;

// A serial queue: work runs one item at a time, in order of posting (and of
// deadline for delayed work). SerialQueue runs it on a named thread,
// ManualScheduler in virtual time on the test's thread.
class Queue {
public:
    using Work = std::function<void()>;

    virtual ~Queue() = default;
    virtual const std::string& label() const = 0;
    virtual void async(Work work) = 0;
    // Blocks until the work has run; runs inline when called on this queue.
    virtual void sync(Work work) = 0;
    virtual WorkItemPtr asyncAfter(double seconds, Work work) = 0;
    // Runs work every `interval` seconds, the first time after `firstDelay`,
    // until the returned item is cancelled.
    virtual WorkItemPtr repeating(double firstDelay, double interval, Work work) = 0;
    virtual bool isCurrent() const = 0;
    // The uptime clock this queue's delays are measured on.
    virtual const Clock& clock() const = 0;
};
using QueuePtr = std::shared_ptr<Queue>;

// Creates queues; production code takes one so tests can hand in virtual time.
class QueueFactory {
public:
    virtual ~QueueFactory() = default;
    virtual QueuePtr makeQueue(const std::string& label) = 0;
    virtual const Clock& clock() const = 0;

    // Real threads on the system clock.
    static QueueFactory& system();
};

// The main queue: where user-interface state lives. A plain serial queue
// until the shell installs one that posts into its event loop.
QueuePtr mainQueue();
void setMainQueue(QueuePtr queue);

}  // namespace tabloom::plat
