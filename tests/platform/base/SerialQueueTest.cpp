#include "platform/base/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

namespace tabloom::plat {
namespace {

TEST(SerialQueue, RunsWorkInOrderOnItsOwnThread) {
    auto queue = SerialQueue::make("tabloom.test");
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) queue->async([&order, i] { order.push_back(i); });
    bool current = false;
    queue->sync([&] { current = queue->isCurrent(); });
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue->isCurrent());
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, SyncOnItselfRunsInline) {
    auto queue = SerialQueue::make("tabloom.test");
    int value = 0;
    queue->sync([&] { queue->sync([&] { value = 7; }); });
    EXPECT_EQ(value, 7);
}

TEST(SerialQueue, DelayedAndRepeatingWorkRunsAndCancelStopsIt) {
    auto queue = SerialQueue::make("tabloom.test");
    // Hold the queue so scheduling and cancelling happen before anything can run.
    std::promise<void> release;
    queue->async([gate = release.get_future().share()] { gate.wait(); });

    std::promise<void> done;
    std::atomic<int> ticks{0};
    WorkItemPtr timer;
    timer = queue->repeating(0, 0.001, [&] {
        if (++ticks == 3) {
            timer->cancel();
            done.set_value();
        }
    });
    auto cancelled = queue->asyncAfter(0, [&] { ADD_FAILURE() << "cancelled work ran"; });
    cancelled->cancel();
    release.set_value();
    done.get_future().wait();
    queue->sync([] {});
    EXPECT_EQ(ticks.load(), 3);
}

// Its thread must not touch the queue once the work it ran has released the
// last owner (a use after free under the address sanitizer).
TEST(SerialQueue, LastOwnerReleasedInsideItsOwnWork) {
    std::promise<void> ran;
    auto done = ran.get_future();
    {
        auto queue = SerialQueue::make("tabloom.test");
        queue->async([owner = queue, &ran]() mutable {
            owner.reset();
            ran.set_value();
        });
        queue->async([owner = queue] {});
    }
    done.wait();
    // A second queue created and destroyed afterwards runs normally.
    auto next = SerialQueue::make("tabloom.test");
    int value = 0;
    next->sync([&] { value = 1; });
    EXPECT_EQ(value, 1);
}

}  // namespace
}  // namespace tabloom::plat
