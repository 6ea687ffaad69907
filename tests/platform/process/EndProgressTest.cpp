/*
 * Checks EndProgress, which judges from repeated looks at the ending thread whether the end is
 * going, stuck or out of time. A look gives the time since the end was asked for, a step counter
 * and, when the kernel tells, the thread's run time, its runnable state and the place it waits in.
 * A table of looks drives one EndProgress per case. The last verdict, stillFor and step are then
 * compared with the case.
 */
#include "platform/process/EndProgress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using plat::EndProgress;
using Verdict = EndProgress::Verdict;

// One look at the end: when, at which step, and what the scheduler said of
// its thread (none: it could not tell).
struct Look {
    std::chrono::milliseconds at;
    int step;
    // None means the thread's activity could not be read, and then only a change of step counts as
    // moving.
    std::optional<plat::ThreadActivity> activity;
};

// Where the kernel does not say where the thread is.
plat::ThreadActivity slept(std::uint64_t ranNs) { return {ranNs, false, ""}; }
// Runnable with no place means the thread waits for a processor. The cases count that as moving,
// so stillFor stays 0.
plat::ThreadActivity waitingForACpu(std::uint64_t ranNs) { return {ranNs, true, ""}; }
// Where it does: the call it waits in, or running.
constexpr const char* inPoll = "7 0x7ffd2a40 0x1 0xffffffff 0x0 0x0 0x0 0x7ffd2a18 0x7f3c9e1";
// Only whether two place strings are equal matters. A new place is a move. The same place is not a
// move, even while ranNs grows or the thread turns runnable.
constexpr const char* inFutex = "202 0x55d0c8 0x89 0x0 0x7ffd2b00 0x0 0xffffffff 0x7ffd2ae8 0x7f3c9e2";
plat::ThreadActivity at(const char* place, std::uint64_t ranNs, bool runnable = false) {
    return {ranNs, runnable, place};
}

// Running slowly: ranNs grows from 5 to 9 by 400ms, so stillness counts from there. At 1000ms it
// is 600ms, short of the 700ms still bound.
TEST(EndProgress, OnlyAnEndThatSleptThroughTheBoundWithoutAStepIsStuck) {
    const EndProgress::Bounds bounds{.stillBound = 700ms, .outerBound = 1300ms};
    const struct {
        const char* name;
        std::vector<Look> looks;  // times from the end's asking
        Verdict verdict;
        std::chrono::milliseconds stillFor;
    } cases[] = {
        {"asleep in a display that does not answer", {{0ms, 0, slept(5)}, {400ms, 0, slept(5)}, {700ms, 0, slept(5)}},
         Verdict::stuck, 700ms},
        {"asleep, not yet for the bound", {{0ms, 0, slept(5)}, {699ms, 0, slept(5)}}, Verdict::going, 699ms},
        {"running slowly", {{0ms, 0, slept(5)}, {400ms, 0, slept(9)}, {1000ms, 0, slept(9)}}, Verdict::going, 600ms},
        {"waiting for a processor on a busy machine",
         {{0ms, 0, slept(5)}, {800ms, 0, waitingForACpu(5)}, {1200ms, 0, waitingForACpu(5)}}, Verdict::going, 0ms},
        {"asleep in one step's bounded wait, then in the next's",
         {{0ms, 1, slept(5)}, {500ms, 2, slept(6)}, {1000ms, 2, slept(6)}}, Verdict::going, 500ms},
        {"a step reached where the kernel does not tell",
         {{0ms, 0, std::nullopt}, {600ms, 1, std::nullopt}, {1200ms, 1, std::nullopt}}, Verdict::going, 600ms},
        {"no step reached where the kernel does not tell", {{0ms, 0, std::nullopt}, {700ms, 0, std::nullopt}},
         Verdict::stuck, 700ms},
        {"the thread's account appears late", {{0ms, 0, std::nullopt}, {300ms, 0, slept(5)}, {700ms, 0, slept(5)}},
         Verdict::stuck, 700ms},
        {"progress all along, out of time",
         {{0ms, 0, slept(5)}, {650ms, 1, slept(9)}, {1300ms, 2, waitingForACpu(9)}}, Verdict::outOfTime, 0ms},
        {"out of time outweighs stuck", {{0ms, 0, slept(5)}, {1300ms, 0, slept(5)}}, Verdict::outOfTime, 1300ms},
        {"woken in its wait by a burst of signals",
         {{0ms, 0, at(inPoll, 5)}, {300ms, 0, at(inPoll, 90, true)}, {700ms, 0, at(inPoll, 140)}}, Verdict::stuck,
         700ms},
        {"from one call to the next, slowly",
         {{0ms, 0, at(inPoll, 5)}, {400ms, 0, at(inFutex, 6)}, {1000ms, 0, at(inFutex, 6)}}, Verdict::going, 600ms},
        {"seen running", {{0ms, 0, at(inPoll, 5)}, {650ms, 0, at("running", 9)}, {1200ms, 0, at("running", 9)}},
         Verdict::going, 0ms},
        // The watchdog's own thread woke late on a busy machine.
        {"first looked at past the outer bound: out of time at once", {{1800ms, 0, slept(5)}}, Verdict::outOfTime, 0ms},
        {"first looked at late: still only from that look", {{600ms, 0, slept(5)}, {1000ms, 0, slept(5)}},
         Verdict::going, 400ms},
        {"first looked at late, then still for the bound", {{500ms, 0, slept(5)}, {1200ms, 0, slept(5)}},
         Verdict::stuck, 700ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each look is an offset from this asking time, so the 1300ms outer bound is met at look
        // time 1300ms. Stillness counts only from the first look: a first look at 600ms with a
        // second at 1000ms is 400ms still.
        const EndProgress::Clock::time_point askedAt{};
        const auto lookAt = [](const Look& look) { return EndProgress::Look{look.step, look.activity}; };
        EndProgress progress(bounds, askedAt);
        Verdict verdict = Verdict::going;
        for (std::size_t i = 0; i < c.looks.size(); ++i) {
            verdict = progress.look(askedAt + c.looks[i].at, lookAt(c.looks[i]));
            // Each look before the last must still say going, so a case holds only if its verdict
            // is first reached at its last look.
            if (i + 1 < c.looks.size()) {
                EXPECT_EQ(verdict, Verdict::going) << "look " << i;
            }
        }
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_EQ(progress.stillFor(), c.stillFor);
        // step() reports the step given by the latest look.
        EXPECT_EQ(progress.step(), c.looks.back().step);
    }
}

}  // namespace
}  // namespace tabloom
