#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/Queue.h"

namespace tabloom::plat {

// Ends a screen stream that brings no picture it can read: from the start,
// and again from each new format, a picture is due within `limit` seconds.
// When none came, `expired` is called once, on the watch's queue, with the
// line that says so and names what came: the format and size, and why the
// first buffer that brought no picture was skipped. Callable from any thread.
class FirstPictureWatch {
public:
    using Expired = std::function<void(const std::string& line)>;
    static constexpr double limit = 5;

    FirstPictureWatch(QueuePtr queue, Expired expired);
    ~FirstPictureWatch();
    FirstPictureWatch(const FirstPictureWatch&) = delete;
    FirstPictureWatch& operator=(const FirstPictureWatch&) = delete;

    // A picture is due from now on; `what` came ("BGRx at 640x480"), empty before any format.
    void expect(const std::string& what);
    // A buffer that brought no picture, and why, in words that follow "sent no picture (...; ": "empty buffers".
    void skipped(const std::string& fault);
    // A picture came: nothing is due until the next expect().
    void picture();
    // After it returns, `expired` is neither called nor under way.
    void stop();

    // The line for `what` and `fault` (either may be empty).
    static std::string line(const std::string& what, const std::string& fault);

private:
    struct State {
        std::mutex mutex;
        Expired expired;
        std::string what;
        std::string fault;
        std::uint64_t generation = 0;
        bool due = false;
        bool stopped = false;
        WorkItemPtr pending;
    };
    static void expire(const std::shared_ptr<State>& state, std::uint64_t generation);

    QueuePtr queue_;
    std::shared_ptr<State> state_;
};

}  // namespace tabloom::plat
