/*
 * Holds the process audio session. Observers register weakly, and each post call sends one
 * notification to them on a serial notification queue. post copies the observer list under the
 * mutex and hands the copy to the queue. The lock is therefore not held while observers run, and
 * an observer added later misses notifications already posted.
 */
#include "platform/audio/AudioSession.h"

#include "platform/base/SerialQueue.h"

namespace tabloom::plat {

AudioSession::AudioSession(QueuePtr notifications)
    : notifications_(notifications ? std::move(notifications) : SerialQueue::make("tabloom.audio.notifications")) {}

// There is nothing to set up, so this call and setActive report no error.
std::optional<AudioError> AudioSession::setPlaybackCategory() { return std::nullopt; }

std::optional<AudioError> AudioSession::setActive() { return std::nullopt; }

void AudioSession::addObserver(std::weak_ptr<AudioSessionObserver> observer) {
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(observer));
}

std::size_t AudioSession::observerCount() const {
    std::lock_guard lock(mutex_);
    return observers_.size();
}

template <typename F>
void AudioSession::post(F call) {
    std::vector<std::weak_ptr<AudioSessionObserver>> observers;
    {
        std::lock_guard lock(mutex_);
        observers = observers_;
    }
    // The lambda captures call by copy, so it lives until the queued work has run.
    notifications_->async([observers = std::move(observers), call] {
        for (const auto& weak : observers)
            if (auto observer = weak.lock()) call(*observer);
    });
}

void AudioSession::postInterruption(std::optional<std::uint64_t> type) {
    post([type](AudioSessionObserver& o) { o.handleInterruption(type); });
}

void AudioSession::postRouteChange() {
    post([](AudioSessionObserver& o) { o.handleRouteChange(); });
}

void AudioSession::postMediaReset() {
    post([](AudioSessionObserver& o) { o.handleMediaReset(); });
}

std::shared_ptr<AudioSession> AudioSession::shared() {
    // Built on the first call and shared by every later one.
    static const std::shared_ptr<AudioSession> session = std::make_shared<AudioSession>();
    return session;
}

}  // namespace tabloom::plat
