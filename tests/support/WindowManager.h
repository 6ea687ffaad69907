#pragma once

#include <memory>
#include <string>

#include "support/ChildProcess.h"

namespace tabloom::test {

// A window manager (openbox) on `display`, stopped when the object goes.
// The constructor returns once it has started: a window mapped while it
// starts may be neither managed nor shown, ever (its map request is lost),
// so a test maps nothing before. ready() is false when it never started.
class WindowManager {
public:
    explicit WindowManager(const std::string& display);

    bool ready() const { return ready_; }
    pid_t pid() const { return process_->pid(); }

private:
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

}  // namespace tabloom::test
