/*
 * WorkBatch gathers work handed to its async into one item on the queue and runs that work in the
 * order it was handed in. Work handed in while the item runs goes into a later item.
 */
#include "platform/base/WorkBatch.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/ManualScheduler.h"

namespace tabloom::plat {
namespace {

TEST(WorkBatchTest, ABurstWaitsAsOneItemAndRunsInOrder) {
    ManualScheduler scheduler;
    auto queue = scheduler.makeQueue("q");
    WorkBatch batch(queue);
    std::string order;
    for (char c : std::string("abc")) batch.async([&order, c] { order += c; });
    // Three calls to batch.async leave a single item waiting in the scheduler.
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    // Work handed in while the batch runs comes after it.
    batch.async([&] {
        order += 'd';
        batch.async([&] { order += 'f'; });
    });
    // "e" is queued after the batch item that holds "d". "f" is handed in while that item runs, so
    // it runs in a later item, after "e".
    queue->async([&] { order += 'e'; });
    scheduler.runUntilIdle();
    EXPECT_EQ(order, "abcdef");
}

}  // namespace
}  // namespace tabloom::plat
