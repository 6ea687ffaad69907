#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/Error.h"

namespace tabloom::plat {

// The desktop's broadcast picker: one press starts the capture process as a
// child, the next press ends the running one with SIGTERM. Whether a
// broadcast really runs is learnt from the loopback link, never from here.
//
// The child holds none of the application's descriptors beyond the standard
// three, and is reaped as soon as it ends: a thread spawns it and waits for
// it, so that its parent-death signal lasts as long as the child does. Its
// standard error is a pipe that thread reads: each line goes on to the
// terminal, and the last one that says why it ends is kept for its end.
class BroadcastLauncher {
public:
    // The error code of a press refused because the link carries a broadcast
    // this launcher did not start.
    static constexpr int startedElsewhere = -1;  // never an errno
    // The domain of a press whose capture process could not be started; the
    // watch hears that start as an end too (ChildEnd::startError), as it
    // hears any failed capture.
    static constexpr const char* cannotStart = "BroadcastLauncher.start";
    // How the capture process begins the line that says why it ends.
    static constexpr const char* reasonPrefix = "tabloom_broadcast: ";

    // How a child ended.
    struct ChildEnd {
        pid_t pid = -1;
        // This launcher asked it to end (a press, endChild, the program's end).
        bool asked = false;
        // Its exit status when it exited, the signal that ended it when one did.
        std::optional<int> status;
        std::optional<int> signal;
        // Its last line that begins with reasonPrefix, without it, as plain
        // text; "" when it said none.
        std::string reason;
        // It never ran: the errno its start failed with (pid is then -1).
        std::optional<int> startError;
        bool operator==(const ChildEnd&) const = default;
    };
    // Told on the child's own thread, in order, about each child; a child
    // that could not be started is only told as ended.
    struct Watch {
        std::function<void(pid_t)> started;
        std::function<void(const ChildEnd&)> ended;
    };
    // Where the child's lines go; the default writes them to this process's
    // standard error without waiting for its reader.
    using Output = std::function<void(std::string_view line)>;

    BroadcastLauncher(std::filesystem::path program, std::vector<std::string> arguments, Output output = {});
    // Ends a capture process that is still running: it must not outlive the application.
    ~BroadcastLauncher();
    BroadcastLauncher(const BroadcastLauncher&) = delete;
    BroadcastLauncher& operator=(const BroadcastLauncher&) = delete;

    // nullopt when the process was started or signalled; otherwise why not.
    // `linkBusy`: a broadcast streams over the link now. Without a child of
    // its own the press then starts no second capture and fails with
    // `startedElsewhere`.
    std::optional<Error> press(bool linkBusy = false);
    // Asks a running child to end, without waiting for it.
    void endChild();
    // Asks a running child to end and waits until it has, at most until
    // `deadline`; one still running then is killed, and waited for at most
    // `reapWait` more. True once no child runs.
    static constexpr std::chrono::milliseconds defaultReapWait{200};
    bool endChildBy(std::chrono::steady_clock::time_point deadline,
                    std::chrono::milliseconds reapWait = defaultReapWait);
    // The running child's process id.
    std::optional<pid_t> runningPid();
    // From the next child on; an empty watch hears nothing.
    void setWatch(Watch watch);
    const std::filesystem::path& program() const { return program_; }

    // The capture program that came with the application `executable`: in
    // the build tree <app dir>/tabloom_broadcast/tabloom_broadcast, beside
    // the application's own folder; in an install the one under its prefix.
    static std::filesystem::path besideApplication(const std::filesystem::path& executable);
    // The capture program's arguments that tie it to this process: it
    // streams to `port` (the one this process listens on, whatever the
    // capture program's own Info.plist says) and ends when this process ends.
    static std::vector<std::string> tiedArguments(std::optional<std::uint16_t> port);

private:
    std::optional<Error> startLocked(std::unique_lock<std::mutex>& lock);
    std::optional<Error> stopLocked(pid_t pid);
    // On the child's own thread: spawns it, hands over the result, reaps it when it ends.
    void spawnAndWatch(const std::vector<std::string>& argv, int& spawnResult, pid_t& pid, bool& spawned);
    // Until `child` has ended: its lines go on, the reason is kept.
    std::string readUntilEnded(int errorPipe, pid_t child);

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::filesystem::path program_;
    const std::vector<std::string> arguments_;
    const Output output_;
    Watch watch_;
    std::optional<pid_t> child_;
    // The running child was asked to end.
    bool asked_ = false;
    std::thread watcher_;
};

}  // namespace tabloom::plat
