#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace tabloom::test {

// A process of its own (the test program forked) listening at a Unix socket
// with `backlog`; once it listens the constructor returns and the child runs
// `serve` on the listening socket for good. `serve` runs after fork() in a
// threaded test: system calls only, nothing that allocates or locks.
// Stopped with the object.
class ForkedListener {
public:
    ForkedListener(const std::filesystem::path& path, int backlog, const std::function<void(int listening)>& serve);
    ~ForkedListener();
    ForkedListener(const ForkedListener&) = delete;
    ForkedListener& operator=(const ForkedListener&) = delete;

    bool listening() const { return listening_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool listening_ = false;
};

}  // namespace tabloom::test
