/*
 * Checks HandOverWait, which decides from looks at a running copy's main thread whether a second
 * start keeps waiting for that copy's answer. The alternatives are calling it stuck, stopped or
 * out of time. Each look gives the time since the request and, when the kernel tells, the thread's
 * activity. One HandOverWait runs per case, and the test asserts that nothing is decided before
 * the last look.
 */
#include "platform/process/HandOverWait.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

// A namespace of its own: the folder's tests are compiled as one unit.
namespace tabloom::handoverwaittest {
namespace {

using namespace std::chrono_literals;
using plat::HandOverWait;
using plat::ThreadActivity;
using Verdict = HandOverWait::Verdict;

struct CopyLook {
    std::chrono::milliseconds at;  // from the request
    // None means the kernel gives no account of the thread. The cases count that as not moving,
    // even right after the thread moved.
    std::optional<ThreadActivity> copy;
};

ThreadActivity asleep(std::uint64_t ranNs) { return {ranNs, false, ""}; }
ThreadActivity waitingForACpu(std::uint64_t ranNs) { return {ranNs, true, ""}; }
// The fourth field set marks the thread as stopped. Once still through the bound, it is judged
// stopped whatever place it reports.
ThreadActivity stopped(std::uint64_t ranNs, const char* place = "") { return {ranNs, false, place, true}; }
constexpr const char* inPoll = "7 0x7ffd2a40 0x1 0xffffffff 0x0 0x0 0x0 0x7ffd2a18 0x7f3c9e1";
constexpr const char* inRead = "0 0x5 0x7ffd2b00 0x1000 0x0 0x0 0x0 0x7ffd2ae8 0x7f3c9e2";
ThreadActivity at(const char* place, std::uint64_t ranNs) { return {ranNs, false, place}; }

// Stopped after it moved: ranNs grows at 400ms, so at 800ms it has been still for 400ms, under the
// 500ms bound, and the start keeps waiting. At 900ms it has been still for 500ms and the verdict
// is stopped.
TEST(HandOverWait, AStartingCopyIsWaitedForWhileItMovesAndAStillOneOnlyThroughTheStillBound) {
    const HandOverWait::Bounds bounds{.stillBound = 500ms, .busyBound = 2000ms};
    const struct {
        const char* name;
        std::vector<CopyLook> looks;
        Verdict verdict;
    } cases[] = {
        {"starting: it runs between the looks",
         {{100ms, asleep(5)}, {600ms, asleep(9)}, {1100ms, asleep(20)}, {1500ms, asleep(30)}}, Verdict::waiting},
        {"starting on a busy machine: it waits for a processor",
         {{100ms, asleep(5)}, {500ms, waitingForACpu(5)}, {1000ms, waitingForACpu(5)}}, Verdict::waiting},
        {"starting, in one call and then another", {{100ms, at(inPoll, 5)}, {500ms, at(inRead, 5)}, {900ms, at(inRead, 5)}},
         Verdict::waiting},
        {"asleep, not yet for the bound", {{100ms, asleep(5)}, {599ms, asleep(5)}}, Verdict::waiting},
        {"asleep in a wait that does not end", {{100ms, asleep(5)}, {400ms, asleep(5)}, {600ms, asleep(5)}},
         Verdict::stuck},
        {"woken in its wait, yet in the same place", {{100ms, at(inPoll, 5)}, {400ms, at(inPoll, 90)}, {600ms, at(inPoll, 140)}},
         Verdict::stuck},
        {"stopped (Ctrl-Z)", {{100ms, stopped(5)}, {600ms, stopped(5)}}, Verdict::stopped},
        {"stopped in another place than before", {{100ms, stopped(5, inPoll)}, {600ms, stopped(5, inRead)}},
         Verdict::stopped},
        {"stopped after it moved: the bound runs from the move",
         {{100ms, asleep(5)}, {400ms, asleep(9)}, {800ms, stopped(9)}}, Verdict::waiting},
        {"stopped after it moved, through the bound",
         {{100ms, asleep(5)}, {400ms, asleep(9)}, {900ms, stopped(9)}}, Verdict::stopped},
        {"the kernel says nothing of it", {{100ms, std::nullopt}, {600ms, std::nullopt}}, Verdict::stuck},
        {"gone after it moved", {{100ms, asleep(5)}, {300ms, asleep(9)}, {800ms, std::nullopt}}, Verdict::stuck},
        {"first seen late: nothing before the look is still", {{1400ms, asleep(5)}, {1800ms, asleep(5)}},
         Verdict::waiting},
        {"moving all along, out of time", {{100ms, asleep(5)}, {1000ms, asleep(9)}, {2000ms, waitingForACpu(9)}},
         Verdict::outOfTime},
        {"out of time outweighs still", {{100ms, stopped(5)}, {2000ms, stopped(5)}}, Verdict::outOfTime},
    };
    // Looks are offsets from askedAt, so the 2000ms busy bound is met at look time 2000ms.
    // Stillness counts from the first look, not from askedAt: a copy first seen at 1400ms and
    // unchanged at 1800ms has been still for only 400ms and is still waited for.
    const auto askedAt = HandOverWait::Clock::time_point{} + 1h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandOverWait wait(bounds, askedAt);
        Verdict verdict = Verdict::waiting;
        for (const CopyLook& look : c.looks) {
            ASSERT_EQ(verdict, Verdict::waiting) << "decided before the last look";
            verdict = wait.look(askedAt + look.at, look.copy);
        }
        EXPECT_EQ(verdict, c.verdict);
    }
}

}  // namespace
}  // namespace tabloom::handoverwaittest
