#include "overlay/GridScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace tabloom {
namespace {

// The sizes 20, 19.5, ... down to 10 (21 of them) against texts whose fit
// is not monotone, as a wrapped text's is: the size chosen is the largest
// that fits, whatever fits below it or fails between.
TEST(GridScaleTest, TheLargestFittingSizeIsTheFirstFromTheTop) {
    const auto inRange = [](double size) { return size >= 10; };
    const auto always = [](double) { return true; };
    struct Case {
        std::set<double> fitting;
        std::optional<double> chosen;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{25, 30}, std::nullopt},
        {{20, 19.5, 19, 10}, 20},
        // A re-wrap one step down needs a line more; it fits again below.
        {{18.5, 18, 17.5, 16, 15.5, 15}, 18.5},
        {{19, 12, 11.5, 11, 10.5, 10}, 19},
        {{10}, 10},
        {{15, 14}, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fitting.empty() ? 0.0 : *c.fitting.rbegin());
        const auto fits = [&](double size) { return c.fitting.count(size) > 0; };
        EXPECT_EQ(largestFittingSize(20, inRange, always, fits), c.chosen);
    }
}

// What rules a size out is not measured, and changes nothing when it rules
// out only sizes that do not fit.
TEST(GridScaleTest, SizesRuledOutAreNotMeasured) {
    const auto inRange = [](double size) { return size >= 10; };
    std::vector<double> measured;
    const auto fits = [&](double size) {
        measured.push_back(size);
        return size == 12 || size <= 11;
    };
    const auto couldFit = [](double size) { return size <= 13; };
    EXPECT_EQ(largestFittingSize(20, inRange, couldFit, fits), 12);
    EXPECT_EQ(measured, (std::vector<double>{13, 12.5, 12}));
}

TEST(GridScaleTest, AnEmptyRangeFitsNothing) {
    const auto always = [](double) { return true; };
    EXPECT_EQ(largestFittingSize(8, [](double size) { return size > 8; }, always, always), std::nullopt);
}

}  // namespace
}  // namespace tabloom
