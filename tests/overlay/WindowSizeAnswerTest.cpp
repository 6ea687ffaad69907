#include "overlay/WindowSizeAnswer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "overlay/PipSizeLimits.h"

namespace tabloom {
namespace {

std::string text(Size size) { return std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)); }

// The sizes the window is given one after the other, or finds when it looks
// again, at an uptime, and what it decides on each.
struct Step {
    double at;
    Size given;
    std::optional<Size> ask;
    std::optional<double> lookAgainAt;
};

// The floating window's block layout on a 1280x800 screen gives the limits;
// the answer itself knows only the nearest size within them.
void expectDecisions(const std::vector<Step>& steps) {
    const PipSizeLimits block = PipSizeLimits::of(PipLayout::block, {1280, 800});
    WindowSizeAnswer answer;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const Step& step = steps[index];
        SCOPED_TRACE("step " + std::to_string(index) + ", given " + text(step.given) + " at " +
                     std::to_string(step.at));
        const auto decision = answer.given(block.correction(step.given), step.at);
        EXPECT_EQ(decision.ask, step.ask);
        ASSERT_EQ(decision.lookAgainAt.has_value(), step.lookAgainAt.has_value());
        if (step.lookAgainAt) {
            EXPECT_NEAR(*decision.lookAgainAt, *step.lookAgainAt, 1e-9);
        }
    }
}

const Size least{128, 96};
const Size largest{1064, 798};

// Another program's resize with nothing between it and the window: a size
// outside the limits that is still there when the window looks again is
// answered with the nearest size within them, and the answer lands.
TEST(WindowSizeAnswerTest, ASizeOutsideTheLimitsIsAnsweredWithTheNearestWithinThem) {
    expectDecisions({
        {10, {400, 300}, std::nullopt, std::nullopt},
        {11, {1, 1}, std::nullopt, 11.2},
        {11.2, {1, 1}, least, 11.6},
        {11.21, {128, 96}, std::nullopt, std::nullopt},
        {12, {60, 30}, std::nullopt, 12.2},
        {12.2, {60, 30}, least, 12.6},
        {12.21, {128, 96}, std::nullopt, std::nullopt},
        {13, {500, 100}, std::nullopt, 13.2},
        {13.2, {500, 100}, Size{500, 375}, 13.6},
        {13.21, {500, 375}, std::nullopt, std::nullopt},
        {14, {2000, 1500}, std::nullopt, 14.2},
        {14.2, {2000, 1500}, largest, 14.6},
        {14.21, {1064, 798}, std::nullopt, std::nullopt},
        {15, {65535, 65535}, std::nullopt, 15.2},
        {15.2, {65535, 65535}, largest, 15.6},
        {15.21, {1064, 798}, std::nullopt, std::nullopt},
        // A window manager's rounding of the proportion keeps the limits.
        {16, {530, 398}, std::nullopt, std::nullopt},
        {16, {531, 399}, std::nullopt, std::nullopt},
    });
}

// A window manager that keeps the hints passes through a size outside the
// limits on its way to one within them: nothing is asked.
TEST(WindowSizeAnswerTest, ASizeOutsideTheLimitsOnlyInPassingIsNotAnswered) {
    expectDecisions({
        {20, {400, 106}, std::nullopt, 20.2},
        {20.05, {420, 300}, std::nullopt, 20.2},
        {20.1, {128, 96}, std::nullopt, std::nullopt},
        // The wait is over when the window looks again: no size was outside.
        {20.2, {128, 96}, std::nullopt, std::nullopt},
    });
}

// A window manager that refuses each request, or puts another size outside
// the limits in its place, or another program that keeps asking: the
// answers wait, twice as long each time up to the longest wait, and a size
// within the limits ends the waits.
TEST(WindowSizeAnswerTest, AnswersThatGoUnheededWaitLongerEachTime) {
    expectDecisions({
        {100, {65535, 65535}, std::nullopt, 100.2},
        {100.2, {65535, 65535}, largest, 100.6},
        // Refused: the same size again, or another one, before the wait ends.
        {100.21, {65535, 65535}, std::nullopt, 100.6},
        {100.3, {2000, 1500}, std::nullopt, 100.6},
        // Looked at again when the wait ends, as a timer does.
        {100.6, {2000, 1500}, largest, 101.4},
        {101.4, {1, 1}, least, 103},
        {103, {65535, 65535}, largest, 106.2},
        {106.2, {65535, 65535}, largest, 111.2},
        {111.2, {65535, 65535}, largest, 116.2},
        // Too early: the wait goes on.
        {116.1, {65535, 65535}, std::nullopt, 116.2},
        {116.2, {65535, 65535}, largest, 121.2},
        // Within the limits at last: the next size outside them waits the first wait only.
        {117, {1064, 798}, std::nullopt, std::nullopt},
        {117.5, {65535, 65535}, std::nullopt, 117.7},
        {117.7, {65535, 65535}, largest, 118.1},
    });
}

// Only the wait before the first answer holds the window's frames back (a
// frame drawn then would be drawn again at the answered size); the waits of
// a window manager that refuses the answers do not.
TEST(WindowSizeAnswerTest, OnlyTheFirstAnswerIsWaitedForBeforeAFrame) {
    WindowSizeAnswer answer;
    const struct {
        double at;
        std::optional<Size> nearest;
        bool waits;
    } steps[] = {
        {10, std::nullopt, false}, {11, largest, true},       {11.1, largest, true},
        {11.2, largest, false},    {11.6, largest, false},    {12, std::nullopt, false},
        {13, least, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE("at " + std::to_string(step.at));
        answer.given(step.nearest, step.at);
        EXPECT_EQ(answer.waitsForFirstAnswer(), step.waits);
    }
}

}  // namespace
}  // namespace tabloom
