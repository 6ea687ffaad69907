/*
 * Each notification has its own observer list, and observe and the notifications reach it through
 * the one lookup in observers. Observers run synchronously, inside setState or terminate.
 */
#include "platform/desktop/AppLifecycle.h"

#include <utility>

namespace tabloom::plat {

ObserverToken DrivenAppLifecycle::observe(Notification notification, std::function<void()> observer) {
    return observers(notification).add(std::move(observer));
}

void DrivenAppLifecycle::setState(State state) {
    // Reporting the same state again posts nothing.
    if (state == state_) return;
    // Going from background straight to active posts willEnterForeground first, then
    // didBecomeActive. Going from background to inactive posts only willEnterForeground.
    State old = std::exchange(state_, state);
    if (old == State::background) willEnterForeground_.notify();
    if (state == State::active) didBecomeActive_.notify();
}

void DrivenAppLifecycle::terminate() {
    if (std::exchange(terminated_, true)) return;
    willTerminate_.notify();
}

ObserverList<>& DrivenAppLifecycle::observers(Notification notification) {
    switch (notification) {
        case Notification::didBecomeActive: return didBecomeActive_;
        case Notification::willEnterForeground: return willEnterForeground_;
        case Notification::willTerminate: return willTerminate_;
    }
    // Reached only for a value outside the enum, which falls back to the willTerminate list.
    return willTerminate_;
}

}  // namespace tabloom::plat
