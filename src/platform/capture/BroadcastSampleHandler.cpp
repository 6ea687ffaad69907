/*
 * Passes a finishing error to the handler the service installs. An error that comes while no
 * handler is set is kept until a handler is set.
 */
#include "platform/capture/BroadcastSampleHandler.h"

namespace tabloom::plat {

void BroadcastSampleHandler::finishBroadcastWithError(const BroadcastError& error) {
    FinishHandler finish;
    {
        std::lock_guard lock(mutex_);
        finish = finish_;
        // Only the first error with no handler is kept; later ones are dropped.
        if (!finish && !unheard_) unheard_ = error;
    }
    if (finish) {
        finish(error);
    }
}

void BroadcastSampleHandler::setFinishHandler(FinishHandler handler) {
    std::optional<BroadcastError> unheard;
    {
        std::lock_guard lock(mutex_);
        finish_ = handler;
        // Clearing the handler with nullptr leaves any kept error in place for the next handler.
        if (handler) unheard.swap(unheard_);
    }
    if (unheard) handler(*unheard);
}

}  // namespace tabloom::plat
