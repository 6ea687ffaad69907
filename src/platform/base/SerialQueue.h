/*
 * A Queue whose work runs on one thread it owns. ready_ holds work to run in order, and timed_
 * holds delayed and repeating entries sorted by deadline. mutex_ guards both, and wake_ is
 * notified whenever either changes or the queue stops.
 */
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/Queue.h"

namespace tabloom::plat {

// A serial queue on its own named thread. Pending work is dropped when the
// queue is destroyed.
class SerialQueue final : public Queue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    static std::shared_ptr<SerialQueue> make(std::string label) { return std::make_shared<SerialQueue>(std::move(label)); }

    const std::string& label() const override { return label_; }
    void async(Work work) override;
    void sync(Work work) override;
    WorkItemPtr asyncAfter(double seconds, Work work) override;
    WorkItemPtr repeating(double firstDelay, double interval, Work work) override;
    bool isCurrent() const override;
    const Clock& clock() const override;

private:
    struct Timed {
        // Shared with the caller, who cancels through it. Both run() and the posted closure check
        // it.
        WorkItemPtr item;
        Work work;
        double interval = 0;  // > 0 for repeating work
    };
    void run();
    void schedule(double deadline, Timed timed);

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Work> ready_;
    // Keyed by absolute uptime in seconds. A multimap keeps entries with equal deadlines in
    // insertion order.
    std::multimap<double, Timed> timed_;
    // Once set under mutex_, it makes async() and schedule() drop work and ends run().
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tabloom::plat
