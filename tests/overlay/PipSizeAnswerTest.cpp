#include "overlay/PipSizeAnswer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tabloom {
namespace {

std::string text(Size size) { return std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)); }

// The sizes the window is given one after the other, at an uptime, and what
// it decides on each.
struct Step {
    double at;
    Size given;
    std::optional<Size> ask;
    std::optional<double> lookAgainAt;
};

void expectDecisions(const std::vector<Step>& steps) {
    const PipSizeLimits block = PipSizeLimits::of(PipLayout::block, {1280, 800});
    PipSizeAnswer answer;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const Step& step = steps[index];
        SCOPED_TRACE("step " + std::to_string(index) + ", given " + text(step.given) + " at " +
                     std::to_string(step.at));
        const auto decision = answer.given(step.given, block, step.at);
        EXPECT_EQ(decision.ask, step.ask);
        ASSERT_EQ(decision.lookAgainAt.has_value(), step.lookAgainAt.has_value());
        if (step.lookAgainAt) {
            EXPECT_DOUBLE_EQ(*decision.lookAgainAt, *step.lookAgainAt);
        }
    }
}

const Size least{128, 96};
const Size largest{1064, 798};

// Another program's resize with nothing between it and the window: each
// size outside the limits is answered at once, and the answer lands.
TEST(PipSizeAnswerTest, EachSizeOutsideTheLimitsIsAnsweredAtOnceWithTheNearestWithinThem) {
    expectDecisions({
        {10, {400, 300}, std::nullopt, std::nullopt},
        {11, {1, 1}, least, 11.2},
        {11.01, {128, 96}, std::nullopt, std::nullopt},
        {12, {60, 30}, least, 12.2},
        {12.01, {128, 96}, std::nullopt, std::nullopt},
        {13, {500, 100}, Size{500, 375}, 13.2},
        {13.01, {500, 375}, std::nullopt, std::nullopt},
        {14, {2000, 1500}, largest, 14.2},
        {14.01, {1064, 798}, std::nullopt, std::nullopt},
        {15, {65535, 65535}, largest, 15.2},
        {15.01, {1064, 798}, std::nullopt, std::nullopt},
        // Again at once: the answer landed in between.
        {15.02, {65535, 65535}, largest, 15.22},
        {15.03, {1064, 798}, std::nullopt, std::nullopt},
        // A window manager's rounding of the proportion keeps the limits.
        {16, {530, 398}, std::nullopt, std::nullopt},
        {16, {531, 399}, std::nullopt, std::nullopt},
    });
}

// A window manager that refuses each request, or puts another size outside
// the limits in its place, or another program that asks again before the
// answer landed: the answers wait, twice as long each time up to the
// longest wait, and a size within the limits ends the waits.
TEST(PipSizeAnswerTest, AnswersThatGoUnheededWaitLongerEachTime) {
    expectDecisions({
        {100, {65535, 65535}, largest, 100.2},
        // Refused: the same size again, or another one, before the wait ends.
        {100.01, {65535, 65535}, std::nullopt, 100.2},
        {100.1, {2000, 1500}, std::nullopt, 100.2},
        // Looked at again when the wait ends, as a timer does: a little after.
        {100.201, {2000, 1500}, largest, 100.601},
        {100.601, {1, 1}, least, 101.401},
        {101.401, {65535, 65535}, largest, 103.001},
        {103.001, {65535, 65535}, largest, 106.201},
        {106.201, {65535, 65535}, largest, 111.201},
        {111.201, {65535, 65535}, largest, 116.201},
        // Too early, the wait goes on.
        {116.1, {65535, 65535}, std::nullopt, 116.201},
        // Within the limits at last: the next size outside them is answered at once.
        {117, {1064, 798}, std::nullopt, std::nullopt},
        {117.5, {65535, 65535}, largest, 117.7},
    });
}

}  // namespace
}  // namespace tabloom
