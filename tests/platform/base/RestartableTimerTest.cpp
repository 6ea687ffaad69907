#include "platform/base/RestartableTimer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/base/ManualScheduler.h"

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
            scheduler.advance(c.startsAt[i] - scheduler.now());
            timer.start(c.intervals[i], [&] { restartable.push_back(scheduler.now()); });
            if (repeating) repeating->cancel();
            repeating = queue->repeating(c.intervals[i], c.intervals[i], [&] { fresh.push_back(scheduler.now()); });
            mostWaiting = std::max(mostWaiting, scheduler.pendingCount());
        }
        scheduler.advance(10 - scheduler.now());
        EXPECT_EQ(restartable, fresh) << c.name;
        EXPECT_LE(mostWaiting, c.startsAt.size() + 2) << c.name;
    }
}

// A queue that comes late to the wake-up (a busy thread, a suspended
// machine) gets one run, and the runs after it stay on the interval's grid.
TEST(RestartableTimerTest, ALateWakeUpRunsTheWorkOnceAndKeepsToTheGrid) {
    struct Case {
        const char* name;
        double lateUntil;  // seconds after the start, the first wake-up still waiting
        std::vector<double> runs;
    };
    const Case cases[] = {
        {"late by less than an interval", 1.5, {1.5, 2, 3, 4, 5}},
        {"late by more than an interval", 3.5, {3.5, 4, 5}},
        {"late to the tick of a later deadline", 3, {3, 4, 5}},
        {"late by many intervals", 4.999, {4.999, 5}},
    };
    for (const auto& c : cases) {
        ManualScheduler scheduler;
        auto queue = scheduler.makeQueue("q");
        RestartableTimer timer(queue);
        const double start = scheduler.now();
        std::vector<double> runs;
        timer.start(1, [&] { runs.push_back(scheduler.now() - start); });
        scheduler.manualClock().advance(c.lateUntil);
        scheduler.runUntilIdle();
        scheduler.advance(start + 5.5 - scheduler.now());
        ASSERT_EQ(runs.size(), c.runs.size()) << c.name;
        for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_NEAR(runs[i], c.runs[i], 1e-6) << c.name << " run " << i;
    }
}

TEST(RestartableTimerTest, ManyRestartsKeepOneWakeUpAndACancelStopsIt) {
    ManualScheduler scheduler;
    auto queue = scheduler.makeQueue("q");
    RestartableTimer timer(queue);
    int runs = 0;
    for (int i = 0; i < 10'000; ++i) {
        timer.start(2, [&] { ++runs; });
        scheduler.advance(0.0001);
    }
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    scheduler.advance(2.5);
    EXPECT_EQ(runs, 1);
    timer.cancel();
    EXPECT_FALSE(timer.running());
    scheduler.advance(10);
    EXPECT_EQ(runs, 1);

    // The work may restart its own timer.
    timer.start(1, [&] {
        ++runs;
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
