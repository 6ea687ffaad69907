/*
 * Drives one OpenPlatformGate, starting with all six keys applied and none held, through a fixed
 * run of receive and settle steps, and after each checks both the set it returned and the gate's
 * whole state.
 */
#include "session/OpenPlatformGate.h"

#include <gtest/gtest.h>

namespace tabloom {
namespace {

const PlatformSet all{"wpk", "aa", "ypk", "hh", "jj", "majsoul"};
const PlatformSet fewer{"aa", "jj"};
const PlatformSet other{"wpk", "jj"};

TEST(OpenPlatformGate, AppliesAtOnceOnlyWhilePlatformsMayChange) {
    struct Step {
        enum { receive, settle } op;
        PlatformSet set;
        bool canChange;
        std::optional<PlatformSet> applied;
        // The expected gate, as the applied set followed by the held one, if any.
        OpenPlatformGate after;
    };
    // Together the steps show a new set applied at once only when platforms may change and held
    // otherwise, settle applying a held set only when platforms may change, and nothing returned
    // when nothing changes.
    const Step steps[] = {
        {Step::receive, all, true, std::nullopt, {all, std::nullopt}},
        {Step::receive, fewer, false, std::nullopt, {all, fewer}},
        // A newer set replaces the held one.
        {Step::receive, other, false, std::nullopt, {all, other}},
        {Step::settle, {}, false, std::nullopt, {all, other}},
        {Step::settle, {}, true, other, {other, std::nullopt}},
        {Step::settle, {}, true, std::nullopt, {other, std::nullopt}},
        {Step::receive, fewer, false, std::nullopt, {other, fewer}},
        // Equal to the applied set: the hold is dropped.
        {Step::receive, other, false, std::nullopt, {other, std::nullopt}},
        {Step::settle, {}, true, std::nullopt, {other, std::nullopt}},
        {Step::receive, fewer, true, fewer, {fewer, std::nullopt}},
        {Step::receive, fewer, true, std::nullopt, {fewer, std::nullopt}},
    };
    OpenPlatformGate gate{all, std::nullopt};
    int index = 0;
    for (const Step& step : steps) {
        auto applied = step.op == Step::receive ? gate.receive(step.set, step.canChange) : gate.settle(step.canChange);
        EXPECT_EQ(applied, step.applied) << "step " << index;
        EXPECT_EQ(gate, step.after) << "step " << index;
        ++index;
    }
}

}  // namespace
}  // namespace tabloom
