#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Queue.h"

namespace tabloom::plat {

// Runs queues in virtual time on the caller's thread: handshakes of 10 s and
// retry ladders are tested in microseconds, without sleeping. Work posted
// from any thread waits until the test runs it.
class ManualScheduler final : public QueueFactory {
public:
    ManualScheduler();
    ~ManualScheduler() override;

    QueuePtr makeQueue(const std::string& label) override;
    const Clock& clock() const override { return clock_; }
    ManualClock& manualClock() { return clock_; }
    double now() const { return clock_.uptime(); }

    // Runs everything due now, including work that work posts for now.
    // Returns the number of items run.
    int runUntilIdle();
    // Moves time forward to `now() + seconds`, running each item at its deadline.
    int advance(double seconds);
    // Moves to the next deadline and runs what is due there; false when nothing waits.
    bool runNext();
    std::size_t pendingCount() const;
    // Uptime of the earliest pending item, if any.
    std::optional<double> nextDeadline() const;
    // Blocks until work is due now or `limit` (real time) has passed, as a
    // main loop waits: for tests that pump work posted by real threads.
    // True when work is due.
    bool waitForDueWork(std::chrono::steady_clock::duration limit);

private:
    class ManualQueue;
    struct Link;
    struct Entry {
        std::weak_ptr<ManualQueue> queue;
        WorkItemPtr item;
        Queue::Work work;
        double interval = 0;
    };
    using Key = std::pair<double, std::uint64_t>;  // deadline, posting order

    void post(const std::shared_ptr<ManualQueue>& queue, double deadline, WorkItemPtr item, Queue::Work work,
              double interval);
    bool runOneDueBy(double limit);

    ManualClock clock_;
    std::shared_ptr<Link> link_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::map<Key, Entry> pending_;
    std::uint64_t order_ = 0;
};

}  // namespace tabloom::plat
