#include "platform/base/QueueWait.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/base/SerialQueue.h"

namespace tabloom::plat {
namespace {

TEST(QueueWait, ReturnsOnceTheWorkHasRun) {
    auto queue = SerialQueue::make("tabloom.test");
    bool ran = false;
    EXPECT_TRUE(syncWithin(*queue, [&] { ran = true; }, std::chrono::seconds(30)));
    EXPECT_TRUE(ran);
}

// A held queue: the wait gives up, and the work still runs once the queue is free.
TEST(QueueWait, GivesUpOnAHeldQueueAndTheWorkRunsLater) {
    auto queue = SerialQueue::make("tabloom.test");
    std::promise<void> release;
    queue->async([gate = release.get_future().share()] { gate.wait(); });
    std::promise<void> ran;
    EXPECT_FALSE(syncWithin(*queue, [&] { ran.set_value(); }, std::chrono::milliseconds(0)));
    release.set_value();
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
}  // namespace tabloom::plat
