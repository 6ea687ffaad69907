#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tabloom::test {

// A virtual X server on a display it picks itself, stopped by its process
// id when the object goes. display() is empty when it could not start.
// `options` go to the server after its own, such as {"-extension", "GLX"}.
class XvfbServer {
public:
    explicit XvfbServer(const std::string& screen = "640x480x24", const std::vector<std::string>& options = {});
    // Without `sharedMemory` the server offers no MIT-SHM, as a display
    // forwarded by ssh and some remote desktops.
    XvfbServer(const std::string& screen, bool sharedMemory);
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
