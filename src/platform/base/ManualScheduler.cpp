/*
 * Implements virtual-time queues for tests. Each ManualQueue forwards its posts through a shared
 * Link to its scheduler, which keeps one map of pending entries ordered by deadline and then by
 * posting order. The test thread drives runOneDueBy through runUntilIdle, advance or runNext. That
 * call pops the earliest entry, reschedules it if it repeats, moves the manual clock to its
 * deadline and runs it with its queue marked current. Work may be posted from any thread and runs
 * only when the test drives the scheduler.
 */
#include "platform/base/ManualScheduler.h"

#include <algorithm>
#include <optional>

namespace tabloom::plat {
namespace {

// Kept per thread, so isCurrent is true only on the thread that is running a ManualQueue's work.
thread_local const Queue* currentManualQueue = nullptr;

class CurrentQueueScope {
public:
    // Saves the previous queue, so nested runs, such as sync inside other work, restore it on
    // exit.
    explicit CurrentQueueScope(const Queue* queue) : previous_(currentManualQueue) { currentManualQueue = queue; }
    ~CurrentQueueScope() { currentManualQueue = previous_; }

private:
    const Queue* previous_;
};

}  // namespace

// Queues may outlive their scheduler (a socket thread still holding one
// posts after the test has ended); such late work is dropped.
struct ManualScheduler::Link {
    std::mutex mutex;
    ManualScheduler* scheduler = nullptr;
};

class ManualScheduler::ManualQueue final : public Queue, public std::enable_shared_from_this<ManualQueue> {
public:
    ManualQueue(ManualScheduler& scheduler, std::shared_ptr<Link> link, std::string label)
        : clock_(scheduler.clock()), link_(std::move(link)), label_(std::move(label)) {}

    const std::string& label() const override { return label_; }
    void async(Work work) override { post(0, std::make_shared<WorkItem>(), std::move(work), 0); }
    // sync runs the work at once on the caller's thread and bypasses the pending map.
    void sync(Work work) override { runAsCurrent(work); }
    WorkItemPtr asyncAfter(double seconds, Work work) override {
        auto item = std::make_shared<WorkItem>();
        post(std::max(0.0, seconds), item, std::move(work), 0);
        return item;
    }
    WorkItemPtr repeating(double firstDelay, double interval, Work work) override {
        auto item = std::make_shared<WorkItem>();
        // Intervals are kept at least 1e-6 s, so a repeating item's next deadline is always later
        // than the one just run, and runUntilIdle ends.
        post(std::max(0.0, firstDelay), item, std::move(work), std::max(interval, 1e-6));
        return item;
    }
    bool isCurrent() const override { return currentManualQueue == this; }
    const Clock& clock() const override { return clock_; }

    void runAsCurrent(const Work& work) {
        CurrentQueueScope scope(this);
        work();
    }

private:
    void post(double delay, WorkItemPtr item, Work work, double interval) {
        // The scheduler's destructor takes the same Link mutex, so a post either reaches a live
        // scheduler or is dropped.
        std::lock_guard lock(link_->mutex);
        if (link_->scheduler != nullptr) {
            link_->scheduler->post(shared_from_this(), link_->scheduler->now() + delay, std::move(item),
                                   std::move(work), interval);
        }
    }

    const Clock& clock_;
    std::shared_ptr<Link> link_;
    std::string label_;
};

ManualScheduler::ManualScheduler() : link_(std::make_shared<Link>()) { link_->scheduler = this; }

ManualScheduler::~ManualScheduler() {
    std::lock_guard lock(link_->mutex);
    link_->scheduler = nullptr;
}

QueuePtr ManualScheduler::makeQueue(const std::string& label) {
    return std::make_shared<ManualQueue>(*this, link_, label);
}

void ManualScheduler::post(const std::shared_ptr<ManualQueue>& queue, double deadline, WorkItemPtr item,
                           Queue::Work work, double interval) {
    std::lock_guard lock(mutex_);
    // order_ breaks ties, so two items due at the same time run in posting order. notify_all wakes
    // waitForDueWork.
    pending_.emplace(Key{deadline, order_++}, Entry{queue, std::move(item), std::move(work), interval});
    posted_.notify_all();
}

bool ManualScheduler::waitForDueWork(std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, limit,
                            [&] { return !pending_.empty() && pending_.begin()->first.first <= clock_.uptime(); });
}

bool ManualScheduler::runOneDueBy(double limit) {
    Entry entry;
    double deadline = 0;
    {
        std::lock_guard lock(mutex_);
        // The lock is released before the work runs, so the work can post more.
        if (pending_.empty() || pending_.begin()->first.first > limit) return false;
        auto node = pending_.extract(pending_.begin());
        deadline = node.key().first;
        entry = std::move(node.mapped());
        if (entry.interval > 0 && !entry.item->isCancelled())
            pending_.emplace(Key{deadline + entry.interval, order_++}, entry);
    }
    // The clock only moves forward, to the item's deadline, so the work sees now() equal to that
    // deadline.
    if (deadline > clock_.uptime()) clock_.advance(deadline - clock_.uptime());
    auto queue = entry.queue.lock();
    // Work of a destroyed queue or of a cancelled item is still popped and counted, but not run.
    if (queue && !entry.item->isCancelled()) queue->runAsCurrent(entry.work);
    return true;
}

int ManualScheduler::runUntilIdle() {
    int count = 0;
    while (runOneDueBy(now())) ++count;
    return count;
}

int ManualScheduler::advance(double seconds) {
    // With now at 1000 and items due at 1003 and 1012, advance(10) runs the first at 1003, then
    // sets the clock to 1010 and leaves the second pending.
    double target = now() + seconds;
    int count = 0;
    while (runOneDueBy(target)) ++count;
    if (target > now()) clock_.advance(target - now());
    return count;
}

bool ManualScheduler::runNext() {
    auto next = nextDeadline();
    if (!next) return false;
    // Runs only the single earliest entry, even when others share its deadline.
    runOneDueBy(*next);
    return true;
}

std::size_t ManualScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

std::optional<double> ManualScheduler::nextDeadline() const {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return std::nullopt;
    return pending_.begin()->first.first;
}

}  // namespace tabloom::plat
