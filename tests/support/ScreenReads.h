#pragma once

#include <atomic>
#include <string>
#include <thread>

struct xcb_connection_t;

namespace tabloom::test {

// Counts the requests that read the screen's pixels (GetImage, and MIT-SHM's
// GetImage) that any client of `display` sends from now on, as the server's
// RECORD extension reports them to a connection of its own.
class ScreenReads {
public:
    explicit ScreenReads(const std::string& display);
    ~ScreenReads();
    ScreenReads(const ScreenReads&) = delete;
    ScreenReads& operator=(const ScreenReads&) = delete;

    // Whether the server records for it.
    bool listening() const { return thread_.joinable(); }
    long count() const { return count_; }

private:
    void listen(unsigned int sequence);

    xcb_connection_t* connection_ = nullptr;
    int shmMajor_ = -1;
    std::atomic<long> count_{0};
    std::thread thread_;
};

}  // namespace tabloom::test
