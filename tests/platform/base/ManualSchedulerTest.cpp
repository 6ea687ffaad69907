/*
 * Tests drive a ManualScheduler whose clock moves only when the test calls advance, and queues
 * made by makeQueue post immediate, delayed and repeating work onto it. Each test checks one rule:
 * the order work runs in across queues, the value of now inside work, cancellation, work posted
 * from work, and work left by a destroyed queue.
 */
#include "platform/base/ManualScheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabloom::plat {
namespace {

TEST(ManualScheduler, RunsDelayedWorkInDeadlineOrderAcrossQueues) {
    ManualScheduler scheduler;
    auto a = scheduler.makeQueue("a");
    auto b = scheduler.makeQueue("b");
    std::vector<std::string> order;
    a->asyncAfter(2.0, [&] { order.push_back("a2"); });
    b->asyncAfter(1.0, [&] { order.push_back("b1"); });
    a->async([&] { order.push_back("a0"); });
    b->asyncAfter(1.0, [&] { order.push_back("b1'"); });

    double start = scheduler.now();
    // runUntilIdle runs only work that is already due and does not move the clock, so it returns 1
    // here: only "a0" is due at the start.
    EXPECT_EQ(scheduler.runUntilIdle(), 1);
    EXPECT_EQ(order, (std::vector<std::string>{"a0"}));
    // Both items due at 1.0 run within this 1.5 s, in the order they were posted ("b1" before
    // "b1'"), while "a2" at 2.0 stays pending until the next advance.
    scheduler.advance(1.5);
    EXPECT_EQ(order, (std::vector<std::string>{"a0", "b1", "b1'"}));
    EXPECT_DOUBLE_EQ(scheduler.now(), start + 1.5);
    scheduler.advance(10);
    EXPECT_EQ(order.back(), "a2");
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(ManualScheduler, WorkSeesItsDeadlineAsNow) {
    ManualScheduler scheduler;
    auto queue = scheduler.makeQueue("q");
    double start = scheduler.now();
    double seen = 0;
    // The deadline of 10 falls inside the 25 s advance, and the clock reads start + 10 while the
    // work runs, not the end of the advance.
    queue->asyncAfter(10, [&] { seen = queue->clock().uptime(); });
    scheduler.advance(25);
    EXPECT_DOUBLE_EQ(seen, start + 10);
}

TEST(ManualScheduler, CancelledWorkNeverRuns) {
    ManualScheduler scheduler;
    auto queue = scheduler.makeQueue("q");
    int runs = 0;
    auto item = queue->asyncAfter(1, [&] { ++runs; });
    // This item, due at 2, calls cancel on an item that was already cancelled before it would have
    // run.
    queue->asyncAfter(2, [&] { item->cancel(); });
    item->cancel();
    scheduler.advance(5);
    EXPECT_EQ(runs, 0);

    // Cancelled from earlier work at the same instant: still never runs.
    queue->asyncAfter(1, [&] {});
    auto later = queue->asyncAfter(1, [&] { ++runs; });
    // The async work is due at once, so advance(1) runs it first, and it cancels `later` before
    // `later` reaches its deadline of 1.
    queue->async([&] { later->cancel(); });
    scheduler.advance(1);
    EXPECT_EQ(runs, 0);
}

TEST(ManualScheduler, RepeatingTimerFiresUntilCancelledFromItsOwnWork) {
    ManualScheduler scheduler;
    auto queue = scheduler.makeQueue("q");
    std::vector<double> fired;
    double start = scheduler.now();
    WorkItemPtr timer;
    // The first run comes after 0.5 and the rest every 1.0, giving 0.5, 1.5 and 2.5. timer is
    // assigned before advance runs anything, so the third run can cancel through it, and after
    // that nothing is left pending.
    timer = queue->repeating(0.5, 1.0, [&] {
        fired.push_back(scheduler.now() - start);
        if (fired.size() == 3) timer->cancel();
    });
    scheduler.advance(10);
    EXPECT_EQ(fired, (std::vector<double>{0.5, 1.5, 2.5}));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(ManualScheduler, WorkPostedFromWorkRunsInTheSamePassWhenDue) {
    ManualScheduler scheduler;
    auto a = scheduler.makeQueue("a");
    auto b = scheduler.makeQueue("b");
    std::vector<std::string> order;
    a->async([&] {
        order.push_back("a");
        // Work posted to b from a's work is already due, so the same runUntilIdle pass runs it.
        // "a+1" waits for advance(1).
        b->async([&] {
            order.push_back("b");
            // While b's work runs, only b reports itself as current.
            EXPECT_TRUE(b->isCurrent());
            EXPECT_FALSE(a->isCurrent());
        });
        a->asyncAfter(1, [&] { order.push_back("a+1"); });
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(a->isCurrent());
    scheduler.advance(1);
    EXPECT_EQ(order.back(), "a+1");
}

TEST(ManualScheduler, WorkOfADestroyedQueueIsDropped) {
    ManualScheduler scheduler;
    int runs = 0;
    {
        auto queue = scheduler.makeQueue("gone");
        // The queue's handle is released at the end of this scope, before the deadline at 1.
        // advance(2) then passes that deadline and the work never runs.
        queue->asyncAfter(1, [&] { ++runs; });
    }
    scheduler.advance(2);
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace tabloom::plat
