#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tabloom::test {

// A program started for a test, with its stdout read line by line. Stopped
// (SIGTERM, then SIGKILL) by stop() or when the object goes. Its stdin is a
// pipe that closes when the test process ends, however it ends, so a program
// that watches stdin never outlives a crashed test.
class ChildProcess {
public:
    ChildProcess(const std::string& path, const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The first line (from `from` on) that matches, or nothing when the
    // limit passes or the program ends first.
    std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& matches,
                                           std::chrono::milliseconds limit = std::chrono::seconds(30),
                                           std::size_t from = 0);
    std::vector<std::string> lines() const;
    // Returns the exit status.
    int stop();

private:
    void readLoop(int fd);

    pid_t pid_ = -1;
    int stdinWrite_ = -1;
    int status_ = 0;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
};

}  // namespace tabloom::test
