#include "platform/base/QueueWait.h"

#include <future>
#include <memory>

namespace tabloom::plat {

bool syncWithin(Queue& queue, Queue::Work work, std::chrono::milliseconds limit) {
    // Shared with the work, which may run after the wait has given up.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    queue.async([work = std::move(work), done] {
        work();
        done->set_value();
    });
    return finished.wait_for(limit) == std::future_status::ready;
}

}  // namespace tabloom::plat
