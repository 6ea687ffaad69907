#pragma once

#include <chrono>

#include "platform/base/Queue.h"

namespace tabloom::plat {

// Posts `work` to `queue` and waits for it at most `limit`; false when the
// wait gave up (the work still runs later). Never call it on `queue` itself.
bool syncWithin(Queue& queue, Queue::Work work, std::chrono::milliseconds limit);

}  // namespace tabloom::plat
