/*
 * Collects work under a mutex and posts a single runAll() to the queue for each burst. That call
 * takes the whole list and runs it in the order it arrived.
 */
#include "platform/base/WorkBatch.h"

namespace tabloom::plat {

WorkBatch::WorkBatch(QueuePtr queue) : queue_(std::move(queue)) {}

void WorkBatch::async(Queue::Work work) {
    {
        std::lock_guard lock(waiting_->mutex);
        const bool first = waiting_->work.empty();
        waiting_->work.push_back(std::move(work));
        // Only the piece that finds the list empty posts runAll(); later pieces ride along with
        // it.
        if (!first) return;
    }
    queue_->async([waiting = waiting_] { runAll(*waiting); });
}

void WorkBatch::runAll(Waiting& waiting) {
    std::vector<Queue::Work> batch;
    {
        std::lock_guard lock(waiting.mutex);
        // Swapping the list out under the lock means work that arrives while the batch runs starts
        // a new batch and a new post.
        batch.swap(waiting.work);
    }
    for (auto& work : batch) work();
}

}  // namespace tabloom::plat
