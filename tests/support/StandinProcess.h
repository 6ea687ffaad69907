#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace tabloom::test {

// tabloom_standin as a process; its first line of output is the port. It
// watches its stdin, so it ends with the test however the test ends.
class StandinProcess {
public:
    explicit StandinProcess(std::vector<std::string> arguments);

    // Whether a line starting with `prefix` comes within `limit`.
    bool sawLine(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(30));
    std::vector<std::string> lines() const { return process_.lines(); }
    void stop() { process_.stop(); }

    std::uint16_t port = 0;

private:
    static std::vector<std::string> withStdinWatch(std::vector<std::string> arguments);
    ChildProcess process_;
};

}  // namespace tabloom::test
