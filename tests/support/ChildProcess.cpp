/*
 * Runs a program for a test with its stdout and stdin on pipes. A reader thread splits stdout into
 * lines under a mutex and wakes any waiters, and waitForLine scans those lines against a deadline.
 * stop closes stdin, ends the child and joins the reader. The reader sees end of file only once
 * the child is gone, so stop must end the child before joining.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/Processes.h"

// Passed to posix_spawn so the child inherits the test's environment.
extern char** environ;

namespace tabloom::test {

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& arguments) {
    int fds[2];
    int input[2];
    // Both pipes are close-on-exec so no other child inherits them; the dup2 copies on the child's
    // stdout and stdin do not carry that flag.
    if (pipe2(fds, O_CLOEXEC) != 0 || pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> raw;
    for (auto& argument : argv) raw.push_back(argument.data());
    raw.push_back(nullptr);
    int error = posix_spawn(&pid_, path.c_str(), &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends; with its own copy of the write end closed, read returns
    // 0 once the child has exited.
    close(fds[1]);
    close(input[0]);
    stdinWrite_ = input[1];
    if (error != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start " + path);
    }
    // The thread captures this, which is why copying is deleted.
    reader_ = std::thread([this, fd = fds[0]] { readLoop(fd); });
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::readLoop(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        auto count = read(fd, buffer, sizeof buffer);
        // An interrupted read is retried; end of file or any other error ends the loop.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(count));
        std::size_t newline;
        // Only whole lines are stored; text after the last newline stays in pending when the
        // stream ends.
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::lock_guard lock(mutex_);
            lines_.push_back(pending.substr(0, newline));
            pending.erase(0, newline + 1);
            changed_.notify_all();
        }
    }
    close(fd);
    std::lock_guard lock(mutex_);
    // Set under the lock so waitForLine stops waiting once no more lines can come.
    ended_ = true;
    changed_.notify_all();
}

std::optional<std::string> ChildProcess::waitForLine(const std::function<bool(const std::string&)>& matches,
                                                     std::chrono::milliseconds limit, std::size_t from) {
    std::unique_lock lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Scanning resumes where the last pass stopped, so each line is tested once; lines before
    // `from` are skipped.
    std::size_t checked = from;
    for (;;) {
        for (; checked < lines_.size(); ++checked)
            if (matches(lines_[checked])) return lines_[checked];
        if (ended_) return std::nullopt;
        // A timeout returns nothing only if no unchecked line arrived meanwhile; a spurious
        // wake-up just rescans.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && checked >= lines_.size())
            return std::nullopt;
    }
}

std::vector<std::string> ChildProcess::lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, since the reader may still be appending.
    return lines_;
}

int ChildProcess::stop() {
    // Closing stdin first lets a program that watches stdin exit by itself before stopChild is
    // asked to stop it.
    if (stdinWrite_ >= 0) {
        close(stdinWrite_);
        stdinWrite_ = -1;
    }
    if (pid_ > 0) {
        status_ = stopChild(pid_, std::chrono::seconds(5));
        // Clearing pid_ makes a second call, such as the destructor's after an explicit stop,
        // return the kept status without signalling again.
        pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    return status_;
}

}  // namespace tabloom::test
