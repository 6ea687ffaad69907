/*
 * Checks how a thread's activity is read, both from proc text and from a live thread.
 * ThreadActivityText::stat parses a stat line into a state and a tick count, and ranNs takes the
 * first number of a schedstat line. activityOf reports on a thread by id: the running thread is
 * runnable, its place is not empty, and its run time grows.
 */
#include "platform/process/ThreadActivity.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tabloom {
namespace {

using plat::ThreadActivityText::Stat;

TEST(ThreadActivity, TheProcFilesAreReadWhateverTheThreadIsCalled) {
    const struct {
        const char* text;
        std::optional<char> state;
        // ticks is the sum of the 14th and 15th fields, 35 + 12 = 47 in the first line. The name
        // is read up to the last ")", so "(a) (b) R)" still gives state R and 1 + 2 = 3. A line
        // cut short, as "(cut)", gives nothing.
        std::uint64_t ticks;
    } stats[] = {
        {"4242 (tabloom) S 1 4242 4242 0 -1 4194560 1200 0 0 0 35 12 0 0 20 0 9 0 100 0 0", 'S', 47},
        {"77 (a) (b) R) R 1 77 77 0 -1 0 0 0 0 0 1 2 3 4 20 0", 'R', 3},
        {"9 (tabloom.end) D 1 9 9 0 -1 0 0 0 0 0 0 0", 'D', 0},
        {"9 (cut) S 1 9 9 0", std::nullopt, 0},
        {"no name at all", std::nullopt, 0},
    };
    for (const auto& c : stats) {
        SCOPED_TRACE(c.text);
        const std::optional<Stat> parsed = plat::ThreadActivityText::stat(c.text);
        ASSERT_EQ(parsed.has_value(), c.state.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->state, *c.state);
        EXPECT_EQ(parsed->ticks, c.ticks);
    }
    // ranNs is the first number of the line, 123456789; a line with no number gives nothing.
    EXPECT_EQ(plat::ThreadActivityText::ranNs("123456789 2000 17\n"), 123456789u);
    EXPECT_EQ(plat::ThreadActivityText::ranNs("\n"), std::nullopt);
}

TEST(ThreadActivity, ARunningThreadIsRunnableAndItsTimeGrows) {
    // The kernel thread id is used, since activityOf is asked about this thread, not the process.
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    const auto before = plat::activityOf(self);
    ASSERT_TRUE(before.has_value()) << "no account of this thread";
    // The thread that asks is running.
    EXPECT_TRUE(before->runnable);
    // Asking, it is in the read of its own account: a call, with its arguments.
    EXPECT_FALSE(before->place.empty());
    EXPECT_NE(before->place, "running");
    std::optional<plat::ThreadActivity> after;
    // Asks again until the run time changes; if activityOf fails, the loop stops and the assertion
    // below fails.
    do after = plat::activityOf(self);
    while (after && after->ranNs == before->ranNs);
    ASSERT_TRUE(after.has_value());
    EXPECT_GT(after->ranNs, before->ranNs);
    // Id 0 names no thread, so there is no account.
    EXPECT_EQ(plat::activityOf(0), std::nullopt);
}

}  // namespace
}  // namespace tabloom
