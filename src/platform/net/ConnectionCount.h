#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>

#include "platform/base/ObserverToken.h"

namespace tabloom::plat {

// How many connections of one kind are open or closing, and a call once
// none is left: the end of the program waits for that, not for a fixed time.
// Any thread.
class ConnectionCount {
public:
    // The process's WebSocket connections, from resume() until the task ended.
    static ConnectionCount& webSockets();

    void add();
    void remove();
    std::size_t count() const;
    // `none` runs once, as soon as no connection is left: at once when none
    // is, else on the thread that ends the last one. Once the token has gone
    // it neither runs nor is still running.
    ObserverToken whenNone(std::function<void()> none);

private:
    void callWaitersLocked();

    mutable std::mutex mutex_;
    std::size_t count_ = 0;            // mutex_
    int nextWaiter_ = 0;               // mutex_
    std::map<int, std::function<void()>> waiters_;  // mutex_
};

}  // namespace tabloom::plat
