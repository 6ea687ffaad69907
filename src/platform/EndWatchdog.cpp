/*
 * Runs a thread that blocks on one eventfd until the end is armed, then samples EndProgress every
 * interval until the verdict is no longer going, or until a second eventfd says the watchdog is
 * being destroyed. Arming from a signal handler only writes to the eventfd and touches lock-free
 * atomics; the static pointer and flag carry an arm that came before any watchdog was installed.
 * The last resort runs under ending_, so disarm() waits for one already under way.
 */
#include "platform/EndWatchdog.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>

namespace tabloom::plat {
namespace {

std::atomic<EndWatchdog*> installed{nullptr};
// Stays true once a signal armed the process, so a watchdog installed later is armed at once.
std::atomic<bool> armedBeforeInstall{false};
static_assert(std::atomic<EndWatchdog*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "used from signal handlers");

// Adds one to the eventfd's counter; a failed write is dropped, as a signal handler could do
// nothing with it.
void raise(int fd) noexcept {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

// Whether `fd` became readable within `limit` (none: no limit); `other` ends the wait too.
bool readable(int fd, int other, std::optional<std::chrono::milliseconds> limit) {
    using Clock = std::chrono::steady_clock;
    // Without a limit `until` goes unused and poll waits indefinitely; with one, each retry after
    // EINTR waits only for what is left.
    const auto until = Clock::now() + limit.value_or(std::chrono::milliseconds(0));
    while (true) {
        int timeoutMs = -1;
        if (limit) timeoutMs = static_cast<int>(std::max<std::int64_t>(
                       0, std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count()));
        pollfd fds[2] = {{fd, POLLIN, 0}, {other, POLLIN, 0}};
        const int ready = ::poll(fds, other >= 0 ? 2 : 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        // Only the first descriptor counts: a wake from `other` alone gives false.
        return ready > 0 && (fds[0].revents & POLLIN);
    }
}

}  // namespace

EndWatchdog::EndWatchdog(Watch settings, std::function<void(const Seen&)> lastResort, std::function<void()> armed)
    : watch_(std::move(settings)),
      lastResort_(std::move(lastResort)),
      onArmed_(std::move(armed)),
      // Non-blocking: a counter that could ever fill must not stop a signal handler.
      armed_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      stopped_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Without both eventfds no thread starts, so arming does nothing and the last resort never
    // runs.
    if (armed_ < 0 || stopped_ < 0) return;
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "tabloom.end");
        watch();
    });
}

EndWatchdog::~EndWatchdog() {
    EndWatchdog* self = this;
    installed.compare_exchange_strong(self, nullptr);
    // Wakes the thread from either wait so join() returns; the descriptors close only after it has
    // ended.
    if (stopped_ >= 0) raise(stopped_);
    if (thread_.joinable()) thread_.join();
    if (armed_ >= 0) ::close(armed_);
    if (stopped_ >= 0) ::close(stopped_);
}

void EndWatchdog::arm() noexcept {
    if (armed_ >= 0) raise(armed_);
}

void EndWatchdog::disarm() {
    std::lock_guard lock(ending_);
    disarmed_ = true;
}

void EndWatchdog::install(EndWatchdog* watchdog) {
    installed.store(watchdog);
    if (watchdog && armedBeforeInstall.load()) watchdog->arm();
}

void EndWatchdog::armProcess() noexcept {
    armedBeforeInstall.store(true);
    if (EndWatchdog* watchdog = installed.load()) watchdog->arm();
}

void EndWatchdog::watch() {
    if (!readable(armed_, stopped_, std::nullopt)) return;
    const auto armedAt = std::chrono::steady_clock::now();
    if (onArmed_) onArmed_();
    Seen seen;
    if (!lookUntilVerdict(armedAt, seen)) return;
    std::lock_guard lock(ending_);
    // Checked under the lock disarm() sets it under, so once disarm() returns the last resort
    // cannot start.
    if (!disarmed_ && lastResort_) lastResort_(seen);
}

bool EndWatchdog::lookUntilVerdict(std::chrono::steady_clock::time_point armedAt, Seen& seen) {
    using Verdict = EndProgress::Verdict;
    const auto look = [this] { return watch_.look ? watch_.look() : EndProgress::Look{}; };
    EndProgress progress(watch_.bounds, armedAt, look());
    std::optional<std::chrono::steady_clock::time_point> askedAt;
    while (!readable(stopped_, -1, watch_.interval)) {
        const auto now = std::chrono::steady_clock::now();
        seen.verdict = progress.look(now, look());
        const bool longAtStep = progress.atStepFor() >= watch_.bounds.stillBound;
        // The display is asked only while the end looks to be going yet has sat at one step for
        // the still bound, and again at most once per still bound.
        if (seen.verdict == Verdict::going && longAtStep && watch_.answers &&
            (!askedAt || now - *askedAt >= watch_.bounds.stillBound)) {
            askedAt = now;
            seen.answered = watch_.answers();
            if (seen.answered == false) seen.verdict = Verdict::stuck;
        }
        if (seen.verdict == Verdict::going) continue;
        seen.step = progress.step();
        seen.stillFor = progress.stillFor();
        seen.atStepFor = progress.atStepFor();
        seen.sinceArmed = std::chrono::duration_cast<std::chrono::milliseconds>(now - armedAt);
        return true;
    }
    // Reached only when stopped_ became readable, as the watchdog is being destroyed.
    return false;
}

}  // namespace tabloom::plat
