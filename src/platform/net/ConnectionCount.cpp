/*
 * Counts open connections under one mutex and runs registered callbacks when the count reaches
 * zero.
 */
#include "platform/net/ConnectionCount.h"

#include <utility>

namespace tabloom::plat {

ConnectionCount& ConnectionCount::webSockets() {
    static ConnectionCount count;
    return count;
}

void ConnectionCount::add() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void ConnectionCount::remove() {
    std::lock_guard lock(mutex_);
    if (count_ > 0) --count_;
    if (count_ == 0) callWaitersLocked();
}

std::size_t ConnectionCount::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

ObserverToken ConnectionCount::whenNone(std::function<void()> none) {
    std::lock_guard lock(mutex_);
    if (count_ == 0) {
        // Already zero: the callback runs at once, under the lock, and the returned token is
        // empty.
        none();
        return {};
    }
    const int id = nextWaiter_++;
    waiters_.emplace(id, std::move(none));
    return ObserverToken([this, id] {
        std::lock_guard guard(mutex_);
        waiters_.erase(id);
    });
}

// Called with the lock held, so a waiter whose token goes is never mid-call.
void ConnectionCount::callWaitersLocked() {
    // The map is emptied first, so each callback runs for one zero only.
    auto waiters = std::exchange(waiters_, {});
    for (auto& [id, none] : waiters) none();
}

}  // namespace tabloom::plat
