#include "platform/process/BroadcastLauncher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/files/InstallLayout.h"
#include "platform/log/SystemLog.h"
#include "platform/process/ChildLines.h"
#include "platform/process/NonBlockingOutput.h"
#include "platform/process/OwnEnvironment.h"

namespace tabloom::plat {
namespace {

constexpr const char* domain = "BroadcastLauncher";
// A killed process is gone at once unless the kernel holds it in a wait.

Error failure(int code, const std::string& what, const char* errorDomain = domain) {
    Error error{errorDomain, code, what + ": " + std::strerror(code)};
    platformLog(LogLevel::error, "broadcast", error.detail);
    return error;
}

// posix_spawn's result; `pid` is set when it is 0. The child's standard
// error is `errorPipe`.
int spawnCapture(const std::vector<std::string>& arguments, int errorPipe, pid_t& pid) {
    std::vector<std::string> store = arguments;
    std::vector<char*> argv;
    for (auto& argument : store) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The application may block signals in its threads; the capture process
    // handles SIGTERM, SIGUSR1 and SIGUSR2 itself and must start with them open.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The application ignores SIGPIPE; the capture process starts as any program does.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Only the standard three: a listener or connection left in the child
    // would keep the application's port and peers after it is gone.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, errorPipe, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
    // The user's environment, not what the application set for itself; the
    // capture process reads the Info.plist beside it, never the one the
    // application was pointed at.
    std::vector<std::string> entries = userEnvironment();
    std::vector<char*> environment;
    for (std::string& entry : entries)
        if (!entry.starts_with("TABLOOM_BUNDLE_DIR=")) environment.push_back(entry.data());
    environment.push_back(nullptr);
    const int result = ::posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return result;
}

// The child's lines as it wrote them before: on this process's standard
// error, never waiting for its reader.
void toStandardError(std::string_view line) {
    // Never destroyed: a child's thread may still write as the process ends.
    static auto* output = new NonBlockingOutput(STDERR_FILENO);
    output->write(line);
}

// What the day log says of a child's end.
std::string endLine(const BroadcastLauncher::ChildEnd& end) {
    std::string line = "pid " + std::to_string(end.pid) + " ended";
    if (end.status && *end.status != 0) line += " with status " + std::to_string(*end.status);
    if (end.signal) {
        const char* name = ::sigabbrev_np(*end.signal);
        line += " by signal " + (name ? "SIG" + std::string(name) : std::to_string(*end.signal));
    }
    if (!end.asked) line += ", not asked to";
    if (!end.reason.empty()) line += ": " + end.reason;
    return line;
}

}  // namespace

BroadcastLauncher::BroadcastLauncher(std::filesystem::path program, std::vector<std::string> arguments, Output output)
    : program_(std::move(program)), arguments_(std::move(arguments)), output_(output ? std::move(output) : toStandardError) {}

BroadcastLauncher::~BroadcastLauncher() {
    {
        std::unique_lock lock(mutex_);
        if (child_) {
            asked_ = true;
            ::kill(*child_, SIGTERM);
            // It closes its link and ends within a second; one that hangs is killed.
            if (!changed_.wait_for(lock, std::chrono::seconds(3), [this] { return !child_; })) {
                ::kill(*child_, SIGKILL);
                changed_.wait(lock, [this] { return !child_; });
            }
        }
    }
    if (watcher_.joinable()) watcher_.join();
}

std::optional<Error> BroadcastLauncher::press(bool linkBusy) {
    std::unique_lock lock(mutex_);
    if (child_) return stopLocked(*child_);
    if (linkBusy) {
        platformLog(LogLevel::info, "broadcast", "a broadcast started elsewhere streams: no second capture");
        return Error{domain, startedElsewhere, "the running broadcast was not started here"};
    }
    return startLocked(lock);
}

void BroadcastLauncher::endChild() {
    std::lock_guard lock(mutex_);
    if (child_) stopLocked(*child_);
}

bool BroadcastLauncher::endChildBy(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds reapWait) {
    std::unique_lock lock(mutex_);
    if (!child_) return true;
    stopLocked(*child_);
    if (changed_.wait_until(lock, deadline, [this] { return !child_; })) return true;
    // A capture stuck in a display that does not answer never reads its SIGTERM.
    ::kill(*child_, SIGKILL);
    platformLog(LogLevel::warning, "broadcast", "killed pid " + std::to_string(*child_) + ": it did not end in time");
    return changed_.wait_for(lock, reapWait, [this] { return !child_; });
}

std::optional<pid_t> BroadcastLauncher::runningPid() {
    std::lock_guard lock(mutex_);
    return child_;
}

void BroadcastLauncher::setWatch(Watch watch) {
    std::lock_guard lock(mutex_);
    watch_ = std::move(watch);
}

std::optional<Error> BroadcastLauncher::startLocked(std::unique_lock<std::mutex>& lock) {
    // No child: the last one's watcher has reaped it and is on its way out.
    if (watcher_.joinable()) watcher_.join();
    std::vector<std::string> argv{program_.string()};
    argv.insert(argv.end(), arguments_.begin(), arguments_.end());
    int result = 0;
    pid_t pid = -1;
    bool spawned = false;
    watcher_ = std::thread([this, argv = std::move(argv), &result, &pid, &spawned] {
        spawnAndWatch(argv, result, pid, spawned);
    });
    changed_.wait(lock, [&spawned] { return spawned; });
    if (result != 0) return failure(result, "cannot run " + program_.string(), cannotStart);
    platformLog(LogLevel::info, "broadcast", "started " + program_.filename().string() + " pid " + std::to_string(pid));
    return std::nullopt;
}

void BroadcastLauncher::spawnAndWatch(const std::vector<std::string>& argv, int& spawnResult, pid_t& pid,
                                      bool& spawned) {
    int errorPipe[2] = {-1, -1};
    pid_t child = -1;
    int result = ::pipe2(errorPipe, O_CLOEXEC) == 0 ? 0 : errno;
    if (result == 0) {
        result = spawnCapture(argv, errorPipe[1], child);
        // The child holds its own copy: the pipe ends when the child does.
        ::close(errorPipe[1]);
    }
    Watch watch;
    {
        std::lock_guard lock(mutex_);
        spawnResult = result;
        pid = child;
        spawned = true;
        if (result == 0) {
            child_ = child;
            asked_ = false;
        }
        watch = watch_;
    }
    changed_.notify_all();
    if (result != 0) {
        if (errorPipe[0] >= 0) ::close(errorPipe[0]);
        // Not executable, missing, or no room for a process: a failed capture all the same.
        if (watch.ended) watch.ended(ChildEnd{.startError = result});
        return;
    }
    if (watch.started) watch.started(child);
    ChildEnd end{.pid = child};
    end.reason = readUntilEnded(errorPipe[0], child);
    ::close(errorPipe[0]);
    // Waits without reaping: until the lock below, the pid stays this child's,
    // so a stop can never signal a process that took the number over.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(mutex_);
        int status = 0;
        ::waitpid(child, &status, WNOHANG);
        child_.reset();
        end.asked = asked_;
    }
    changed_.notify_all();
    if (info.si_code == CLD_EXITED)
        end.status = info.si_status;
    else
        end.signal = info.si_status;
    const bool asAsked = end.asked && end.status.value_or(0) == 0;
    platformLog(asAsked ? LogLevel::info : LogLevel::warning, "broadcast", endLine(end));
    if (watch.ended) watch.ended(end);
}

std::string BroadcastLauncher::readUntilEnded(int errorPipe, pid_t child) {
    ChildLines lines(reasonPrefix, output_);
    // The child's end, not the pipe's: a process it started may hold the pipe longer.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    char buffer[4096];
    for (;;) {
        pollfd watched[2] = {{errorPipe, POLLIN, 0}, {ended, POLLIN, 0}};
        if (::poll(watched, ended >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[0].revents != 0) {
            const ssize_t got = ::read(errorPipe, buffer, sizeof buffer);
            if (got > 0) {
                lines.feed({buffer, static_cast<std::size_t>(got)});
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            break;
        }
        if (ended >= 0 && watched[1].revents != 0) {
            // What it wrote before it ended is in the pipe already.
            ::fcntl(errorPipe, F_SETFL, O_NONBLOCK);
            ssize_t got = 0;
            while ((got = ::read(errorPipe, buffer, sizeof buffer)) > 0) lines.feed({buffer, static_cast<std::size_t>(got)});
            break;
        }
    }
    lines.finish();
    if (ended >= 0) ::close(ended);
    return lines.reason();
}

std::optional<Error> BroadcastLauncher::stopLocked(pid_t pid) {
    asked_ = true;
    if (::kill(pid, SIGTERM) != 0) return failure(errno, "cannot stop pid " + std::to_string(pid));
    platformLog(LogLevel::info, "broadcast", "asked pid " + std::to_string(pid) + " to end");
    return std::nullopt;
}

std::filesystem::path BroadcastLauncher::besideApplication(const std::filesystem::path& executable) {
    if (auto prefix = installedPrefix(executable)) return installedCaptureProgram(*prefix);
    return executable.parent_path().parent_path() / "tabloom_broadcast" / "tabloom_broadcast";
}

std::vector<std::string> BroadcastLauncher::tiedArguments(std::optional<std::uint16_t> port) {
    std::vector<std::string> arguments;
    if (port) arguments.insert(arguments.end(), {"--port", std::to_string(*port)});
    arguments.insert(arguments.end(), {"--parent-pid", std::to_string(::getpid())});
    return arguments;
}

}  // namespace tabloom::plat
