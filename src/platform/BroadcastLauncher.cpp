#include "platform/BroadcastLauncher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/SystemLog.h"

extern char** environ;

namespace tabloom::plat {
namespace {

constexpr const char* domain = "BroadcastLauncher";

Error failure(int code, const std::string& what) {
    Error error{domain, code, what + ": " + std::strerror(code)};
    platformLog(LogLevel::error, "broadcast", error.detail);
    return error;
}

}  // namespace

BroadcastLauncher::BroadcastLauncher(std::filesystem::path program, std::vector<std::string> arguments)
    : program_(std::move(program)), arguments_(std::move(arguments)) {}

BroadcastLauncher::~BroadcastLauncher() {
    std::lock_guard lock(mutex_);
    auto pid = runningPidLocked();
    if (!pid) return;
    ::kill(*pid, SIGTERM);
    // It closes its link and ends within a second; one that hangs is killed.
    for (int tries = 0; tries < 300; ++tries) {
        int status = 0;
        if (::waitpid(*pid, &status, WNOHANG) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(*pid, SIGKILL);
    int status = 0;
    ::waitpid(*pid, &status, 0);
}

std::optional<Error> BroadcastLauncher::press() {
    std::lock_guard lock(mutex_);
    if (auto pid = runningPidLocked()) return stopLocked(*pid);
    return startLocked();
}

std::optional<pid_t> BroadcastLauncher::runningPid() {
    std::lock_guard lock(mutex_);
    return runningPidLocked();
}

std::optional<pid_t> BroadcastLauncher::runningPidLocked() {
    if (!child_) return std::nullopt;
    int status = 0;
    const pid_t done = ::waitpid(*child_, &status, WNOHANG);
    if (done == 0) return child_;
    // Ended on its own (or reaped by someone else): the next press starts anew.
    child_.reset();
    return std::nullopt;
}

std::optional<Error> BroadcastLauncher::startLocked() {
    if (::access(program_.c_str(), X_OK) != 0) return failure(errno, "cannot run " + program_.string());
    std::vector<std::string> store{program_.string()};
    store.insert(store.end(), arguments_.begin(), arguments_.end());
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
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // The capture process reads the Info.plist beside it, never the one the
    // application was pointed at.
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "TABLOOM_BUNDLE_DIR=", 19) != 0) environment.push_back(*entry);
    }
    environment.push_back(nullptr);
    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environment.data());
    posix_spawnattr_destroy(&attributes);
    if (result != 0) return failure(result, "cannot start " + program_.string());
    child_ = pid;
    platformLog(LogLevel::info, "broadcast", "started " + program_.filename().string() + " pid " + std::to_string(pid));
    return std::nullopt;
}

std::optional<Error> BroadcastLauncher::stopLocked(pid_t pid) {
    if (::kill(pid, SIGTERM) != 0) return failure(errno, "cannot stop pid " + std::to_string(pid));
    platformLog(LogLevel::info, "broadcast", "asked pid " + std::to_string(pid) + " to end");
    return std::nullopt;
}

std::filesystem::path BroadcastLauncher::besideApplication(const std::filesystem::path& executable) {
    return executable.parent_path().parent_path() / "tabloom_broadcast" / "tabloom_broadcast";
}

}  // namespace tabloom::plat
