#pragma once

#include <functional>

#include "platform/base/ObserverList.h"

namespace tabloom::plat {

// The application's state as the window system sees it, and the three
// notifications the application reacts to. Main thread only.
class AppLifecycle {
public:
    // Raw values as the phone platform numbers them; event lines carry them.
    enum class State { active = 0, inactive = 1, background = 2 };
    enum class Notification { didBecomeActive, willEnterForeground, willTerminate };

    virtual ~AppLifecycle() = default;
    virtual State state() const = 0;
    // Calls `observer` for each such notification while the token lives.
    virtual ObserverToken observe(Notification notification, std::function<void()> observer) = 0;
};

// A lifecycle whose owner reports the state: the shell from its window's
// activation and the application's shutdown, tests directly. A state change
// posts what it implies: leaving the background willEnterForeground, becoming
// active didBecomeActive.
class DrivenAppLifecycle final : public AppLifecycle {
public:
    explicit DrivenAppLifecycle(State initial = State::active) : state_(initial) {}

    State state() const override { return state_; }
    ObserverToken observe(Notification notification, std::function<void()> observer) override;

    void setState(State state);
    // Posts willTerminate once; later calls do nothing.
    void terminate();

private:
    ObserverList<>& observers(Notification notification);

    State state_;
    bool terminated_ = false;
    ObserverList<> didBecomeActive_;
    ObserverList<> willEnterForeground_;
    ObserverList<> willTerminate_;
};

}  // namespace tabloom::plat
