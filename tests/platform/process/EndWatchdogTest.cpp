#include "platform/process/EndWatchdog.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/process/ThreadActivity.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using plat::EndProgress;
using plat::EndWatchdog;

// Bounds of nothing: an armed watchdog finds its end stuck at its first look.
constexpr EndProgress::Bounds none{.stillBound = 0ms, .outerBound = 0ms};

// The last resort of these watchdogs only says what it saw; the process goes on.
struct Watched {
    explicit Watched(EndProgress::Bounds bounds, std::function<EndProgress::Look()> look = nullptr) {
        watchdog.emplace(EndWatchdog::Watch{.bounds = bounds, .interval = 10ms, .look = std::move(look)},
                         [this](const EndWatchdog::Seen& what) { saw.set_value(what); });
    }
    bool lastResortRan(std::chrono::milliseconds wait) { return seen.wait_for(wait) == std::future_status::ready; }
    // Going joins its thread: a last resort still to come has run by then.
    bool ranBeforeGoing() {
        watchdog.reset();
        return lastResortRan(0ms);
    }

    std::promise<EndWatchdog::Seen> saw;
    std::future<EndWatchdog::Seen> seen = saw.get_future();
    std::optional<EndWatchdog> watchdog;
};

TEST(EndWatchdog, AnArmedWatchdogRunsItsLastResortOnceTheEndIsStuck) {
    Watched watched(none);
    watched.watchdog->arm();
    EXPECT_TRUE(watched.lastResortRan(30s));
}

TEST(EndWatchdog, NothingRunsUnlessArmedOrOnceTheOrdinaryEndIsDone) {
    Watched idle(none);
    EXPECT_FALSE(idle.ranBeforeGoing());

    Watched ended(none);
    ended.watchdog->disarm();
    ended.watchdog->arm();
    EXPECT_FALSE(ended.ranBeforeGoing());

    Watched inTime({.stillBound = 1h, .outerBound = 1h});
    inTime.watchdog->arm();
    inTime.watchdog->disarm();
    EXPECT_FALSE(inTime.ranBeforeGoing());
}

// The goodbye starts as the end is asked for, on the watchdog's thread, long
// before the bound: a main thread stuck in the display does not hold it.
TEST(EndWatchdog, ArmingRunsTheArmedWorkAtOnceOnTheWatchdogsThread) {
    std::promise<std::thread::id> armedOn;
    auto ran = armedOn.get_future();
    int lastResorts = 0;
    {
        EndWatchdog watchdog({.bounds = {.stillBound = 1h, .outerBound = 1h}}, [&](const EndWatchdog::Seen&) { ++lastResorts; },
                             [&] { armedOn.set_value(std::this_thread::get_id()); });
        EXPECT_EQ(ran.wait_for(0ms), std::future_status::timeout) << "not before it is armed";
        watchdog.arm();
        ASSERT_EQ(ran.wait_for(30s), std::future_status::ready);
        EXPECT_NE(ran.get(), std::this_thread::get_id());
        watchdog.disarm();
    }
    EXPECT_EQ(lastResorts, 0);
}

TEST(EndWatchdog, ASignalBeforeTheWatchdogIsInstalledArmsItWhenItIs) {
    Watched watched(none);
    plat::EndWatchdog::armProcess();
    plat::EndWatchdog::install(&*watched.watchdog);
    EXPECT_TRUE(watched.lastResortRan(30s));
    plat::EndWatchdog::install(nullptr);
}

// A thread for the watchdog to look at, asleep on a condition or spinning,
// until it goes.
class EndingThread {
public:
    explicit EndingThread(bool spins) {
        std::promise<pid_t> started;
        auto tid = started.get_future();
        thread_ = std::thread([this, spins, &started] {
            started.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
            if (spins) {
                while (!done_.load()) {
                }
                return;
            }
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return done_.load(); });
        });
        tid_ = tid.get();
    }
    ~EndingThread() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    EndProgress::Look look() const { return {0, plat::activityOf(tid_)}; }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> done_{false};
    pid_t tid_ = 0;
    std::thread thread_;
};

// What the kernel says of the thread decides: one asleep is stuck once the
// still bound has passed; one that runs, on however loaded a machine, only
// runs out of the outer bound, unless what it may wait for does not answer.
TEST(EndWatchdog, AnEndThatSleepsIsStuckAndOneThatRunsOnlyBesideWhatDoesNotAnswer) {
    using enum EndProgress::Verdict;
    const struct {
        const char* name;
        bool spins;
        std::optional<bool> answers;
        EndProgress::Verdict verdict;
    } cases[] = {
        {"asleep", false, std::nullopt, stuck},
        {"asleep beside a display that answers", false, true, stuck},
        {"running", true, std::nullopt, outOfTime},
        {"running beside a display that answers", true, true, outOfTime},
        {"running beside a display that does not answer", true, false, stuck},
        // Held until the display is decided: it is named.
        {"asleep beside a display that does not answer", false, false, stuck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EndingThread end(c.spins);
        const EndProgress::Bounds bounds{.stillBound = 100ms, .outerBound = c.spins ? 600ms : 1h};
        int asked = 0;
        std::optional<EndWatchdog> watchdog;
        std::promise<EndWatchdog::Seen> saw;
        watchdog.emplace(EndWatchdog::Watch{.bounds = bounds,
                                            .interval = 10ms,
                                            .look = [&end] { return end.look(); },
                                            .answers = [&]() -> std::optional<plat::DisplaySilence::Heard> {
                                                ++asked;
                                                if (!c.answers) return std::nullopt;
                                                return *c.answers ? plat::DisplaySilence::Heard::answered
                                                                  : plat::DisplaySilence::Heard::unanswered;
                                            },
                                            .waitedOn = [] { return std::optional<bool>(true); },
                                            .display = {.silent = 200ms, .reaskAfter = 20ms, .lateLook = 100ms}},
                         [&](const EndWatchdog::Seen& what) { saw.set_value(what); });
        watchdog->arm();
        auto seen = saw.get_future();
        ASSERT_EQ(seen.wait_for(30s), std::future_status::ready);
        const EndWatchdog::Seen what = seen.get();
        EXPECT_EQ(what.verdict, c.verdict);
        if (what.verdict == outOfTime) {
            EXPECT_GE(what.sinceArmed, 600ms);
        } else if (c.answers == false) {
            EXPECT_GE(what.atStepFor, 100ms);
            EXPECT_EQ(what.display.answered, false);
            EXPECT_GE(what.display.unansweredFor, 200ms);
        } else {
            EXPECT_GE(what.stillFor, 100ms);
        }
        if (c.answers) {
            EXPECT_GE(asked, 1);
        }
        watchdog.reset();
    }
}

// A signal handled late (the watchdog's thread woke long after it, on a
// busy machine) is acted on at the first look: the bounds count from the
// signal, not from the wake-up.
TEST(EndWatchdog, ItsBoundsCountFromWhenTheEndWasAskedForNotFromItsWakeUp) {
    int looks = 0;
    std::promise<EndWatchdog::Seen> saw;
    EndWatchdog watchdog(
        {.bounds = {.stillBound = 1h, .outerBound = 1350ms}, .interval = 10ms, .look = [&] {
             ++looks;
             return EndProgress::Look{};
         }},
        [&](const EndWatchdog::Seen& what) { saw.set_value(what); });
    watchdog.arm(std::chrono::steady_clock::now() - 1800ms);
    // A later arm does not move the time the end was asked for.
    watchdog.arm();
    auto seen = saw.get_future();
    ASSERT_EQ(seen.wait_for(30s), std::future_status::ready);
    const EndWatchdog::Seen what = seen.get();
    EXPECT_EQ(what.verdict, EndProgress::Verdict::outOfTime);
    EXPECT_GE(what.sinceArmed, 1800ms);
    EXPECT_EQ(looks, 1) << "acted at its first look";
}

// What the end may wait for is blamed only when it is silent through the
// bound, heard at a later ask, and the end's thread is found waiting on it
// or on nothing else: one that answers late, or beside an end held by
// something else, leaves an end whose thread runs only out of time, with
// what was heard kept.
TEST(EndWatchdog, ItBlamesADisplayOnlyWhenSilentThroughTheBoundWhileTheEndWaitsOnIt) {
    using enum EndProgress::Verdict;
    const struct {
        const char* name;
        // Asks before the first answer; none: never answers.
        std::optional<int> answersAtAsk;
        // Where the end's thread is found: on it, elsewhere, or running.
        std::optional<bool> waitedOn;
        EndProgress::Verdict verdict;
        std::optional<bool> lastHeard;
        bool doubted;
    } cases[] = {
        {"silent, waited on", std::nullopt, true, stuck, false, false},
        {"silent, the end's thread never found in a wait", std::nullopt, std::nullopt, stuck, false, false},
        {"silent, the end held elsewhere", std::nullopt, false, outOfTime, std::nullopt, true},
        {"unanswered at its first ask, then answers", 1, true, outOfTime, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EndingThread end(true);
        int asks = 0;
        std::promise<EndWatchdog::Seen> saw;
        std::optional<EndWatchdog> watchdog;
        watchdog.emplace(EndWatchdog::Watch{.bounds = {.stillBound = 300ms, .outerBound = 900ms},
                                            .interval = 10ms,
                                            .look = [&] { return end.look(); },
                                            .answers =
                                                [&] {
                                                    ++asks;
                                                    return c.answersAtAsk && asks > *c.answersAtAsk
                                                               ? plat::DisplaySilence::Heard::answered
                                                               : plat::DisplaySilence::Heard::unanswered;
                                                },
                                            .waitedOn = [&] { return c.waitedOn; },
                                            .display = {.silent = 200ms, .reaskAfter = 20ms, .lateLook = 100ms}},
                         [&](const EndWatchdog::Seen& what) { saw.set_value(what); });
        watchdog->arm();
        auto seen = saw.get_future();
        ASSERT_EQ(seen.wait_for(30s), std::future_status::ready);
        const EndWatchdog::Seen what = seen.get();
        watchdog.reset();
        EXPECT_EQ(what.verdict, c.verdict);
        EXPECT_EQ(what.display.answered, c.lastHeard);
        EXPECT_EQ(what.display.doubted, c.doubted);
        if (c.verdict == stuck) {
            EXPECT_GE(what.display.unansweredFor, 200ms);
        }
        if (c.doubted) {
            EXPECT_GE(what.display.unansweredFor, 200ms) << "said as heard";
        }
    }
}

}  // namespace
}  // namespace tabloom
