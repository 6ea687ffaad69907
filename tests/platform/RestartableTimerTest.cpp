/*
 * Checks the restartable timer against a reference: a repeating work item on the same manual
 * queue, cancelled and made anew at each restart, with its first delay equal to its interval. Both
 * record the scheduler's time at each run, and the two lists must match. That means the timer
 * keeps repeating after it runs, counting from its last start. Other checks: thousands of restarts
 * leave one queued wake-up, a cancel silences it, and work may restart its own timer.
 */
#include "platform/RestartableTimer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ManualScheduler.h"

namespace tabloom::plat {
namespace {

// When the work runs, restarted at the given moments, against a repeating
// timer made anew at each of them; and how much waits in the queue.
TEST(RestartableTimerTest, RunsWhenARepeatingTimerMadeAtTheLastStartWouldRun) {
    struct Case {
        const char* name;
        std::vector<double> startsAt;
        std::vector<double> intervals;  // one per start
    };
    const Case cases[] = {
        {"one start", {0}, {2}},
        {"restarts closer together than the interval", {0, 0.5, 1.0, 1.9, 3.5}, {2, 2, 2, 2, 2}},
        {"a restart after it ran", {0, 2.5}, {2, 2}},
        {"a shorter interval", {0, 1}, {5, 0.5}},
        {"a longer interval", {0, 1}, {0.5, 3}},
    };
    for (const auto& c : cases) {
        std::vector<double> restartable;
        std::vector<double> fresh;
        ManualScheduler scheduler;
        auto queue = scheduler.makeQueue("q");
        RestartableTimer timer(queue);
        WorkItemPtr repeating;
        std::size_t mostWaiting = 0;
        for (std::size_t i = 0; i < c.startsAt.size(); ++i) {
            // advance takes a span, not a moment, so the span to the next start time is passed.
            scheduler.advance(c.startsAt[i] - scheduler.now());
            timer.start(c.intervals[i], [&] { restartable.push_back(scheduler.now()); });
            if (repeating) repeating->cancel();
            repeating = queue->repeating(c.intervals[i], c.intervals[i], [&] { fresh.push_back(scheduler.now()); });
            // Restarts must not pile up queued work: at most one entry per start plus two.
            mostWaiting = std::max(mostWaiting, scheduler.pendingCount());
        }
        scheduler.advance(10 - scheduler.now());
        EXPECT_EQ(restartable, fresh) << c.name;
        EXPECT_LE(mostWaiting, c.startsAt.size() + 2) << c.name;
    }
}

TEST(RestartableTimerTest, ManyRestartsKeepOneWakeUpAndACancelStopsIt) {
    ManualScheduler scheduler;
    auto queue = scheduler.makeQueue("q");
    RestartableTimer timer(queue);
    int runs = 0;
    // The 10,000 restarts span one second, and each pushes the run out again, so nothing runs
    // here.
    for (int i = 0; i < 10'000; ++i) {
        timer.start(2, [&] { ++runs; });
        scheduler.advance(0.0001);
    }
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    // The clock moves from 1.0 to 3.5. That passes the last start's due time near 3.0 but not the
    // next repeat near 5.0, so the work runs once.
    scheduler.advance(2.5);
    EXPECT_EQ(runs, 1);
    timer.cancel();
    EXPECT_FALSE(timer.running());
    scheduler.advance(10);
    EXPECT_EQ(runs, 1);

    // The work may restart its own timer.
    timer.start(1, [&] {
        ++runs;
        // The inner start replaces the 1-second timer. Its 3 seconds count from this run, so it
        // fires after 2.9 seconds more plus 0.1.
        timer.start(3, [&] { ++runs; });
    });
    scheduler.advance(1);
    EXPECT_EQ(runs, 2);
    scheduler.advance(2.9);
    EXPECT_EQ(runs, 2);
    scheduler.advance(0.1);
    EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace tabloom::plat
