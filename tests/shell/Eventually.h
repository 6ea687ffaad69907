#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tabloom::test {

// Polls `done` until it holds or `limit` passes: real programs on a loaded machine take their time.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace tabloom::test
