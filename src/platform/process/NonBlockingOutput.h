#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

#include <sys/types.h>

namespace tabloom::plat {

// Writes lines to a standard stream (the terminal, a pipe, a file) without
// ever waiting for its reader: a terminal stopped with Ctrl-S, a pager left
// paused or a launcher that stopped reading drop the line, which is
// counted. Bypasses stdio, whose buffer and lock a blocked writer holds.
// Made at start; write() is safe on any thread.
class NonBlockingOutput {
public:
    explicit NonBlockingOutput(int fd);
    ~NonBlockingOutput();
    NonBlockingOutput(const NonBlockingOutput&) = delete;
    NonBlockingOutput& operator=(const NonBlockingOutput&) = delete;

    // True when the whole text went out, in one piece; else nothing or a part
    // of it did and it counts as dropped.
    bool write(std::string_view text) noexcept;
    std::size_t dropped() const noexcept { return dropped_.load(); }

private:
    ssize_t attempt(std::string_view text) const noexcept;

    enum class Way { direct, socket, reopened, polled };

    int fd_;
    int own_ = -1;  // a description of our own, for O_NONBLOCK not to reach the stream's other users
    Way way_ = Way::polled;
    std::atomic<std::size_t> dropped_{0};
};

}  // namespace tabloom::plat
