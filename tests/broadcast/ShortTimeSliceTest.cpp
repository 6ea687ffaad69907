/*
 * Checks requestShortTimeSlice on threads of their own. Under SCHED_OTHER it keeps the policy and
 * the nice value, sets the runtime slice where the kernel reports one, and threads made afterwards
 * inherit all three. Under SCHED_BATCH it returns false and leaves the policy unchanged.
 */
#include "broadcast/ShortTimeSlice.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace tabloom {
namespace {

struct ThreadScheduling {
    int policy = -1;
    int nice = 0;
    std::uint64_t runtime = 0;
};

ThreadScheduling current() {
    SchedulingAttributes attributes;
    // A pid of 0 and flags of 0 read the calling thread's attributes through the raw syscall,
    // including the runtime field.
    EXPECT_EQ(::syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0U), 0);
    return {static_cast<int>(attributes.policy), attributes.nice, attributes.runtime};
}

// Each case runs in a thread of its own, so the test process keeps its scheduling.
template <typename Work>
void onFreshThread(Work work) {
    std::thread(work).join();
}

TEST(ShortTimeSlice, KeepsPolicyAndNiceAndReachesThreadsMadeLater) {
    onFreshThread([] {
        // With PRIO_PROCESS and a who of 0, Linux sets the calling thread's nice value. The value
        // 5 is nonzero, so a reset to 0 would show.
        ASSERT_EQ(::setpriority(PRIO_PROCESS, 0, 5), 0);
        const bool taken = requestShortTimeSlice();
        const auto after = current();
        EXPECT_EQ(after.policy, SCHED_OTHER);
        EXPECT_EQ(after.nice, 5) << "the request must not reset the nice value";
        // Kernels with custom slices report the slice back; older ones ignore it.
        if (taken && after.runtime != 0) {
            EXPECT_EQ(after.runtime, shortTimeSliceNs);
        }

        ThreadScheduling inherited;
        // This thread is created after the request, so its values show what new threads inherit.
        std::thread([&] { inherited = current(); }).join();
        EXPECT_EQ(inherited.policy, SCHED_OTHER);
        EXPECT_EQ(inherited.nice, 5);
        EXPECT_EQ(inherited.runtime, after.runtime);
    });
}

TEST(ShortTimeSlice, LeavesAnotherPolicyAlone) {
    onFreshThread([] {
        sched_param parameters{};
        ASSERT_EQ(::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &parameters), 0);
        EXPECT_FALSE(requestShortTimeSlice());
        EXPECT_EQ(current().policy, SCHED_BATCH);
    });
}

}  // namespace
}  // namespace tabloom
