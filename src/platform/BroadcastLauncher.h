#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"

namespace tabloom::plat {

// The desktop's broadcast picker: one press starts the capture process as a
// child, the next press ends the running one with SIGTERM. Whether a
// broadcast really runs is learnt from the loopback link, never from here.
class BroadcastLauncher {
public:
    BroadcastLauncher(std::filesystem::path program, std::vector<std::string> arguments);
    // Ends a capture process that is still running: it must not outlive the application.
    ~BroadcastLauncher();
    BroadcastLauncher(const BroadcastLauncher&) = delete;
    BroadcastLauncher& operator=(const BroadcastLauncher&) = delete;

    // nullopt when the process was started or signalled; otherwise why not.
    std::optional<Error> press();
    // The running child's process id, reaping one that has ended.
    std::optional<pid_t> runningPid();
    const std::filesystem::path& program() const { return program_; }

    // The capture program installed beside `executable`'s own folder:
    // <app dir>/tabloom_broadcast/tabloom_broadcast.
    static std::filesystem::path besideApplication(const std::filesystem::path& executable);

private:
    std::optional<pid_t> runningPidLocked();
    std::optional<Error> startLocked();
    std::optional<Error> stopLocked(pid_t pid);

    std::mutex mutex_;
    const std::filesystem::path program_;
    const std::vector<std::string> arguments_;
    std::optional<pid_t> child_;
};

}  // namespace tabloom::plat
