#include "support/WindowManager.h"

#include <chrono>

namespace tabloom::test {
namespace {

constexpr const char* startedLine = "tabloom-test: window manager started";

}  // namespace

WindowManager::WindowManager(const std::string& display) {
    // Openbox runs its startup command once it has taken the screen and
    // managed the windows already there, as it begins to serve its events.
    process_ = std::make_unique<ChildProcess>(
        "/usr/bin/env", std::vector<std::string>{"DISPLAY=" + display, "openbox", "--sm-disable", "--startup",
                                                 std::string("echo ") + startedLine});
    // Only a hang guard: a loaded machine takes as long as it takes.
    ready_ = process_->waitForLine([](const std::string& line) { return line == startedLine; },
                                   std::chrono::minutes(2))
                 .has_value();
}

}  // namespace tabloom::test
