/*
 * Runs a deadline for the first picture. expect() posts a delayed expire() on the queue and tags
 * it with a generation number. picture() cancels it, and stop() cancels it and then waits for the
 * queue. State is shared with the posted work, so an expiry can still run safely after the watch
 * is gone. expired is called at most once, because expire() sets stopped before it calls it.
 */
#include "platform/capture/FirstPictureWatch.h"

namespace tabloom::plat {

FirstPictureWatch::FirstPictureWatch(QueuePtr queue, Expired expired)
    : queue_(std::move(queue)), state_(std::make_shared<State>()) {
    state_->expired = std::move(expired);
}

FirstPictureWatch::~FirstPictureWatch() { stop(); }

// For example, ("BGRx at 640x480", "empty buffers") gives "... within 5 s (BGRx at 640x480; empty
// buffers)", and ("", "empty buffers") gives "... (empty buffers)".
std::string FirstPictureWatch::line(const std::string& what, const std::string& fault) {
    std::string text = "the screen share sent no picture within 5 s";
    if (what.empty() && fault.empty()) return text;
    text += " (" + what;
    if (!fault.empty()) text += (what.empty() ? "" : "; ") + fault;
    return text + ")";
}

// Each call restarts the limit and forgets the earlier fault. After stop() it does nothing.
void FirstPictureWatch::expect(const std::string& what) {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return;
    if (state_->pending) state_->pending->cancel();
    state_->what = what;
    state_->fault.clear();
    state_->due = true;
    // The new generation makes any expiry already posted for an older expect() return without
    // effect, even if its cancel came too late.
    const auto generation = ++state_->generation;
    // The captured state keeps the mutex and the callback alive for an expiry that runs after the
    // watch is destroyed.
    state_->pending = queue_->asyncAfter(limit, [state = state_, generation] { expire(state, generation); });
}

void FirstPictureWatch::skipped(const std::string& fault) {
    std::lock_guard lock(state_->mutex);
    // The first fault names them: a stream that sends one kind sends it again.
    if (state_->due && state_->fault.empty()) state_->fault = fault;
}

void FirstPictureWatch::picture() {
    std::lock_guard lock(state_->mutex);
    // Only the first picture after an expect() counts; later ones find nothing due.
    if (!state_->due) return;
    state_->due = false;
    if (state_->pending) state_->pending->cancel();
    state_->pending = nullptr;
}

void FirstPictureWatch::stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
        if (state_->pending) state_->pending->cancel();
        state_->pending = nullptr;
    }
    // An expiry already running on the queue finishes before this returns.
    if (!queue_->isCurrent()) queue_->sync([] {});
}

void FirstPictureWatch::expire(const std::shared_ptr<State>& state, std::uint64_t generation) {
    std::string text;
    Expired expired;
    {
        std::lock_guard lock(state->mutex);
        // An expiry is stale when the watch stopped, a picture came, or a later expect() replaced
        // it.
        if (state->stopped || !state->due || generation != state->generation) return;
        // Setting stopped makes this the only call of expired.
        state->stopped = true;
        text = line(state->what, state->fault);
        expired = state->expired;
    }
    // It is called outside the mutex, so the callback may call back into the watch.
    if (expired) expired(text);
}

}  // namespace tabloom::plat
