/*
 * Checks that whenNone calls its callback once when the count of open connections falls to zero,
 * calls it at once when none are open, and does not call it once the returned token has been
 * dropped.
 */
#include "platform/net/ConnectionCount.h"

#include <gtest/gtest.h>

namespace tabloom {
namespace {

TEST(ConnectionCount, SaysWhenTheLastConnectionHasGone) {
    plat::ConnectionCount count;
    int calls = 0;
    // The token is kept in a variable; the next test shows that dropping it before the count
    // reaches zero stops the call.
    auto none = count.whenNone([&] { ++calls; });
    EXPECT_EQ(calls, 1) << "none open: at once";

    count.add();
    count.add();
    // With two connections open, this wait fires only on the second remove; adding and removing
    // again afterwards does not call it a second time.
    auto later = count.whenNone([&] { ++calls; });
    count.remove();
    EXPECT_EQ(calls, 1);
    count.remove();
    EXPECT_EQ(calls, 2);
    count.add();
    count.remove();
    EXPECT_EQ(calls, 2) << "once per wait";
}

TEST(ConnectionCount, AWaitWhoseTokenHasGoneIsNotCalled) {
    plat::ConnectionCount count;
    count.add();
    int calls = 0;
    // Resetting the token right away cancels the wait, yet remove still brings the count down to
    // 0.
    count.whenNone([&] { ++calls; }).reset();
    count.remove();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(count.count(), 0u);
}

}  // namespace
}  // namespace tabloom
