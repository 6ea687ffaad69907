/*
 * Catches a writer between creating its temporary file and finishing: the write runs in a forked
 * child while the parent watches the file's directory with inotify, and the first created name
 * shaped like a temporary of that file gets the child killed or stopped. temporariesOf then lists
 * such names left behind, and killMidWrite repeats the attempt until one remains.
 */
#include "support/KilledWrite.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>

namespace tabloom::test {
namespace {

bool isTemporaryName(const std::string& name, const std::string& of) {
    const std::string prefix = "." + of + ".";
    // A temporary is a dot, the file's name, a dot and six letters or digits, so for config.json
    // it is .config.json.a1B2c3.
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

}  // namespace

std::vector<std::string> temporariesOf(const std::filesystem::path& file) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (isTemporaryName(name, file.filename().string())) names.push_back(name);
    }
    return names;
}

pid_t meetMidWrite(const std::filesystem::path& file, const std::function<void()>& write, MidWrite how) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // The watch is set before the fork, so a file the child creates at once is not missed; 0 means
    // no child was met.
    if (watch < 0 || ::inotify_add_watch(watch, file.parent_path().c_str(), IN_CREATE) < 0) return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        write();
        ::_exit(0);
    }
    bool met = false;
    bool ended = false;
    while (child > 0 && !met && !ended) {
        pollfd ready{watch, POLLIN, 0};
        ::poll(&ready, 1, 20);
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; !met && (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && isTemporaryName(event->name, file.filename().string())) met = true;
                at += static_cast<ssize_t>(sizeof(inotify_event)) + event->len;
            }
        }
        if (met) {
            ::kill(child, how == MidWrite::kill ? SIGKILL : SIGSTOP);
        } else {
            int status = 0;
            // While no temporary has been seen, a child that has already exited ends the loop with
            // nothing met.
            ended = ::waitpid(child, &status, WNOHANG) == child;
        }
    }
    ::close(watch);
    if (!met) return 0;
    if (how == MidWrite::stop) {
        int status = 0;
        ::waitpid(child, &status, WUNTRACED);
        // Ended before the stop reached it: nothing was met mid-way.
        return WIFSTOPPED(status) ? child : 0;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that exited on its own before SIGKILL arrived counts as not met.
    return WIFSIGNALED(status) ? child : 0;
}

bool killMidWrite(const std::filesystem::path& file, const std::function<void()>& write, int tries) {
    for (int i = 0; i < tries; ++i)
        if (meetMidWrite(file, write, MidWrite::kill) != 0 && !temporariesOf(file).empty()) return true;
    return false;
}

}  // namespace tabloom::test
