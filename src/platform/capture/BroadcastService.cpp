/*
 * Drives a BroadcastSampleHandler from a single poll loop. The loop watches a signalfd for the
 * lifecycle signals and an eventfd that the finish handler writes to. Between wake-ups it asks
 * nextSample_ for a frame each time one is due on a grid of frameInterval_. run() installs the
 * finish handler before it starts the handler and removes it on every return. An error reported
 * through that handler ends the loop at its next check.
 */
#include "platform/capture/BroadcastService.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cmath>
#include <mutex>

#include "platform/base/Clock.h"

namespace tabloom::plat {
namespace {

// These are SIGUSR1 (pause), SIGUSR2 (resume), and SIGTERM and SIGINT (finish).
sigset_t lifecycleSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT}) {
        sigaddset(&set, signal);
    }
    return set;
}

// Closes its descriptor on every return from run(); a negative value means no descriptor and is
// left alone.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool BroadcastService::blockLifecycleSignals() {
    sigset_t set = lifecycleSignals();
    // The mask applies only to the calling thread; threads created later inherit it.
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

BroadcastService::BroadcastService(BroadcastSampleHandler& handler, NextSample nextSample, double frameInterval)
    : handler_(handler), nextSample_(std::move(nextSample)), frameInterval_(frameInterval) {}

std::optional<BroadcastError> BroadcastService::run() {
    sigset_t set = lifecycleSignals();
    // A signalfd receives only signals that are blocked, so this depends on
    // blockLifecycleSignals() having run first.
    Descriptor signals(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    Descriptor wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (signals.get() < 0 || wake.get() < 0) {
        return BroadcastError{"Tabloom.Broadcast", 1, "cannot watch the lifecycle signals"};
    }

    std::mutex mutex;
    std::optional<BroadcastError> failure;
    // This may be called from any thread. It keeps the first error and writes the eventfd, so
    // poll() wakes at once instead of at the next frame.
    handler_.setFinishHandler([&mutex, &failure, fd = wake.get()](const BroadcastError& error) {
        {
            std::lock_guard lock(mutex);
            if (!failure) {
                failure = error;
            }
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(fd, &one, sizeof one);
    });
    auto failed = [&] {
        std::lock_guard lock(mutex);
        return failure;
    };
    // The handler captures locals of this frame, so it is cleared on every way out of run().
    struct Detach {
        BroadcastSampleHandler& handler;
        ~Detach() { handler.setFinishHandler(nullptr); }
    } detach{handler_};
    // A source that failed before the service ran ends it before it starts.
    if (auto error = failed()) {
        return error;
    }

    // A source may fail inside broadcastStarted(); that error is checked before the first frame.
    handler_.broadcastStarted({});
    if (auto error = failed()) {
        return error;
    }

    const Clock& clock = Clock::system();
    bool paused = false;
    // The first frame is due immediately.
    double due = clock.uptime();
    while (true) {
        int timeoutMs = -1;
        if (!paused) {
            // The wait is rounded up to whole milliseconds so poll() does not wake just before the
            // deadline: 16.4 ms becomes 17. While paused, the timeout of -1 waits for a signal or
            // an error.
            timeoutMs = static_cast<int>(std::ceil(std::max(0.0, due - clock.uptime()) * 1000));
        }
        pollfd fds[2] = {{signals.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
        // A poll interrupted by a signal is not a failure; the loop simply goes on.
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
            return BroadcastError{"Tabloom.Broadcast", 2, "poll failed"};
        }
        if (auto error = failed()) {
            return error;
        }
        signalfd_siginfo info{};
        // The signalfd is non-blocking, so this drains every queued signal and stops when none is
        // left.
        while (::read(signals.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            switch (static_cast<int>(info.ssi_signo)) {
                case SIGUSR1:
                    if (!paused) {
                        paused = true;
                        handler_.broadcastPaused();
                    }
                    break;
                case SIGUSR2:
                    if (paused) {
                        paused = false;
                        // Resuming restarts the frame grid from now, so no frames are made up for
                        // the pause.
                        due = clock.uptime();
                        handler_.broadcastResumed();
                    }
                    break;
                default:
                    // SIGTERM and SIGINT end the broadcast without an error.
                    handler_.broadcastFinished();
                    return std::nullopt;
            }
        }
        if (auto error = failed()) {
            return error;
        }
        const double now = clock.uptime();
        // This pass was woken by a signal or came before the deadline.
        if (paused || now < due) {
            continue;
        }
        // Frames are stamped with their refresh, not with the moment the grab
        // ended, so that they are evenly spaced as a display's frames are.
        if (auto sample = nextSample_(due)) {
            handler_.processSampleBuffer(*sample, SampleBufferType::video);
        }
        // A late frame is not caught up with a burst: the next one is a whole interval on.
        due = std::max(due + frameInterval_, now);
    }
}

}  // namespace tabloom::plat
