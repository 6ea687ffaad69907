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
    // A server that resets when its last client leaves, as Xvfb and xinit do
    // by default, for a test of what such a reset does.
    enum class Reset { whenLastClientLeaves };
    XvfbServer(const std::string& screen, Reset);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

private:
    void start(const std::string& screen, const std::vector<std::string>& options, bool resets);

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace tabloom::test
