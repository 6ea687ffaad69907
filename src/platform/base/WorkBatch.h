#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/Queue.h"

namespace tabloom::plat {

// Work for one queue handed in from other threads, run there in the order it
// came: a burst waits as one item, so it wakes the queue's thread once
// instead of once per piece. Safe from any thread.
class WorkBatch {
public:
    explicit WorkBatch(QueuePtr queue);

    void async(Queue::Work work);

private:
    struct Waiting {
        std::mutex mutex;
        std::vector<Queue::Work> work;
    };
    static void runAll(Waiting& waiting);

    QueuePtr queue_;
    // Shared with the item in the queue, which may outlive the batch.
    std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
};

}  // namespace tabloom::plat
