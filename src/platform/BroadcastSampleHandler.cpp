/*
 * Keeps one finish handler behind a mutex; finishing with an error copies the handler out under
 * the lock, then calls it, when set, after the lock is released.
 */
#include "platform/BroadcastSampleHandler.h"

namespace tabloom::plat {

void BroadcastSampleHandler::finishBroadcastWithError(const BroadcastError& error) {
    FinishHandler finish;
    {
        std::lock_guard lock(mutex_);
        finish = finish_;
    }
    if (finish) {
        finish(error);
    }
}

void BroadcastSampleHandler::setFinishHandler(FinishHandler handler) {
    std::lock_guard lock(mutex_);
    finish_ = std::move(handler);
}

}  // namespace tabloom::plat
