/*
 * Provides the process-wide main queue, made lazily under a mutex, and the default queue factory,
 * which gives each label its own SerialQueue on the system clock.
 */
#include <mutex>

#include "platform/base/Clock.h"
#include "platform/base/Queue.h"
#include "platform/base/SerialQueue.h"

namespace tabloom::plat {
namespace {

std::mutex mainMutex;
QueuePtr mainQueueInstance;

class SystemQueueFactory final : public QueueFactory {
public:
    QueuePtr makeQueue(const std::string& label) override { return SerialQueue::make(label); }
    const Clock& clock() const override { return Clock::system(); }
};

}  // namespace

QueueFactory& QueueFactory::system() {
    static SystemQueueFactory factory;
    return factory;
}

QueuePtr mainQueue() {
    std::lock_guard lock(mainMutex);
    // Made on first use. After setMainQueue(nullptr), the next call makes a fresh one.
    if (!mainQueueInstance) mainQueueInstance = SerialQueue::make("tabloom.main");
    return mainQueueInstance;
}

void setMainQueue(QueuePtr queue) {
    std::lock_guard lock(mainMutex);
    mainQueueInstance = std::move(queue);
}

}  // namespace tabloom::plat
