#include "platform/process/EndWatchdog.h"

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

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::atomic<EndWatchdog*> installed{nullptr};
// When a signal asked for the end before a watchdog was installed; 0: none did.
std::atomic<Steady::rep> askedBeforeInstallNs{0};
static_assert(std::atomic<EndWatchdog*>::is_always_lock_free && std::atomic<Steady::rep>::is_always_lock_free,
              "used from signal handlers");

Steady::rep sinceEpoch(Steady::time_point at) { return at.time_since_epoch().count(); }
Steady::time_point fromEpoch(Steady::rep count) { return Steady::time_point(Steady::duration(count)); }

// Keeps the first time an end was asked for.
void keepFirst(std::atomic<Steady::rep>& kept, Steady::time_point at) noexcept {
    Steady::rep none = 0;
    kept.compare_exchange_strong(none, std::max<Steady::rep>(1, sinceEpoch(at)));
}

milliseconds wholeMs(Steady::duration duration) { return std::chrono::duration_cast<milliseconds>(duration); }

void raise(int fd) noexcept {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

// Whether `fd` became readable within `limit` (none: no limit); `other` ends the wait too.
bool readable(int fd, int other, std::optional<std::chrono::milliseconds> limit) {
    const auto until = Steady::now() + limit.value_or(std::chrono::milliseconds(0));
    while (true) {
        int timeoutMs = -1;
        if (limit) timeoutMs = static_cast<int>(std::max<std::int64_t>(
                       0, std::chrono::ceil<std::chrono::milliseconds>(until - Steady::now()).count()));
        pollfd fds[2] = {{fd, POLLIN, 0}, {other, POLLIN, 0}};
        const int ready = ::poll(fds, other >= 0 ? 2 : 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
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
      stopped_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      silence_(watch_.display) {
    if (armed_ < 0 || stopped_ < 0) return;
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "tabloom.end");
        watch();
    });
}

EndWatchdog::~EndWatchdog() {
    EndWatchdog* self = this;
    installed.compare_exchange_strong(self, nullptr);
    if (stopped_ >= 0) raise(stopped_);
    if (thread_.joinable()) thread_.join();
    if (armed_ >= 0) ::close(armed_);
    if (stopped_ >= 0) ::close(stopped_);
}

void EndWatchdog::arm(Clock::time_point at) noexcept {
    keepFirst(askedAtNs_, at);
    if (armed_ >= 0) raise(armed_);
}

void EndWatchdog::disarm() {
    std::lock_guard lock(ending_);
    disarmed_ = true;
}

void EndWatchdog::install(EndWatchdog* watchdog) {
    installed.store(watchdog);
    if (const Clock::rep askedAt = askedBeforeInstallNs.load(); watchdog && askedAt != 0) watchdog->arm(fromEpoch(askedAt));
}

void EndWatchdog::armProcess() noexcept {
    const auto now = Clock::now();
    keepFirst(askedBeforeInstallNs, now);
    if (EndWatchdog* watchdog = installed.load()) watchdog->arm(now);
}

void EndWatchdog::watch() {
    if (!readable(armed_, stopped_, std::nullopt)) return;
    const auto askedAt = fromEpoch(askedAtNs_.load());
    if (onArmed_) onArmed_();
    Seen seen;
    if (!lookUntilVerdict(askedAt, seen)) return;
    std::lock_guard lock(ending_);
    if (!disarmed_ && lastResort_) lastResort_(seen);
}

EndWatchdog::Heard EndWatchdog::ask() { return hear(Clock::now()); }

EndWatchdog::Heard EndWatchdog::hear(Clock::time_point now) {
    if (!watch_.answers) return {};
    if (silence_.due(now)) silence_.heard(now, watch_.answers());
    Heard heard;
    if (silence_.answered()) heard.answered = true;
    // Silent only where the end waits on it: one found waiting on something
    // else is held by that. Looked at in every look: signals wake the
    // end's thread out of its wait again and again, and a loaded machine
    // leaves it waiting for a processor.
    if (!silence_.unanswered()) {
        seenWaitingOnIt_ = seenWaitingElsewhere_ = false;
    } else if (!seenWaitingOnIt_ && watch_.waitedOn) {
        if (const auto onIt = watch_.waitedOn()) (*onIt ? seenWaitingOnIt_ : seenWaitingElsewhere_) = true;
    }
    const bool heldByIt = seenWaitingOnIt_ || !seenWaitingElsewhere_;
    if (silence_.silent() && heldByIt) heard.answered = false;
    // A display that answered slowly and waits to be read is a busy
    // machine's too: the end is slow there, not stuck.
    if (silence_.unanswered()) {
        heard.pending = !silence_.silent() && heldByIt;
    } else if (silence_.longestUnanswered() >= watch_.display.lateLook && watch_.waitedOn) {
        heard.pending = watch_.waitedOn().value_or(false);
    }
    heard.unansweredFor = silence_.longestUnanswered();
    heard.doubted = !heard.answered && heard.unansweredFor > milliseconds(0);
    return heard;
}

bool EndWatchdog::lookUntilVerdict(Clock::time_point askedAt, Seen& seen) {
    using Verdict = EndProgress::Verdict;
    const auto look = [this] { return watch_.look ? watch_.look() : EndProgress::Look{}; };
    EndProgress progress(watch_.bounds, askedAt);
    while (true) {
        const auto now = Clock::now();
        seen.verdict = progress.look(now, look());
        seen.display = hear(now);
        if (seen.verdict == Verdict::going && progress.atStepFor() >= watch_.bounds.stillBound &&
            seen.display.answered == false)
            seen.verdict = Verdict::stuck;
        // Still beside a display not yet decided: it answers (slow) or is found silent.
        if (seen.verdict == Verdict::stuck && seen.display.pending) seen.verdict = Verdict::going;
        if (seen.verdict != Verdict::going) {
            seen.step = progress.step();
            seen.stillFor = progress.stillFor();
            seen.atStepFor = progress.atStepFor();
            seen.sinceArmed = wholeMs(now - askedAt);
            return true;
        }
        if (readable(stopped_, -1, watch_.interval)) return false;
    }
}

}  // namespace tabloom::plat
