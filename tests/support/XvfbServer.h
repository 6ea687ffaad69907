#pragma once

#include <sys/types.h>

#include <string>

namespace tabloom::test {

// A virtual X server on a display it picks itself, stopped by its process
// id when the object goes. display() is empty when it could not start.
class XvfbServer {
public:
    explicit XvfbServer(const std::string& screen = "640x480x24", bool resetsWhenLastClientLeaves = false);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace tabloom::test
