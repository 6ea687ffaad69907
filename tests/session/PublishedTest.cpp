/*
 * Tests Published<T>, a value that announces each assignment to its observers by posting to a
 * queue rather than calling them inside set(). The ManualScheduler holds posted work until
 * runUntilIdle, so each test can check what is pending before and after delivery. Observation
 * lasts only as long as the token returned by observe, and dropping the token or the Published
 * itself stops later deliveries.
 */
#include "session/Published.h"

#include <gtest/gtest.h>

#include "platform/base/ManualScheduler.h"

namespace tabloom {
namespace {

class PublishedTest : public ::testing::Test {
protected:
    plat::ManualScheduler scheduler;
    plat::QueuePtr main = scheduler.makeQueue("main");
};

TEST_F(PublishedTest, EverySetIsAnnouncedOnTheMainQueueWithItsValue) {
    Published<int> value(main, 1);
    std::vector<int> heard;
    auto token = value.observe([&](const int& v) { heard.push_back(v); });
    value = 2;
    // Assigning an equal value is still announced, which is why 2 is heard twice.
    value = 2;
    value.set(3);
    EXPECT_EQ(*value, 3);
    EXPECT_TRUE(heard.empty()) << "announced inside set()";
    scheduler.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<int>{2, 2, 3}));
}

TEST_F(PublishedTest, NothingIsQueuedWithoutObservers) {
    Published<std::string> value(main, "a");
    value = "b";
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    {
        auto token = value.observe([](const std::string&) {});
        value = "c";
        EXPECT_EQ(scheduler.pendingCount(), 1u);
    }
    scheduler.runUntilIdle();
    value = "d";
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(PublishedTest, ADroppedTokenOrValueHearsNoMore) {
    std::vector<int> heard;
    auto value = std::make_unique<Published<int>>(main, 0);
    auto kept = value->observe([&](const int& v) { heard.push_back(v); });
    auto dropped = value->observe([&](const int& v) { heard.push_back(-v); });
    value->set(1);
    dropped.reset();
    scheduler.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<int>{1}));

    value->set(2);
    value.reset();
    scheduler.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<int>{1}));
}

}  // namespace
}  // namespace tabloom
