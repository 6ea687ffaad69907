#include "overlay/GridScale.h"

#include <gtest/gtest.h>

#include <optional>

namespace tabloom {
namespace {

// The sizes 20, 19.5, ... down to 10 (21 of them) against a text that fits
// from `fitsFrom` down: the search finds what a scan from the top finds, in
// a handful of measures.
TEST(GridScaleTest, TheLargestFittingSizeIsFoundByHalves) {
    const auto inRange = [](double size) { return size >= 10; };
    for (const double fitsFrom : {25.0, 20.0, 19.5, 15.0, 10.5, 10.0, 9.5}) {
        SCOPED_TRACE(fitsFrom);
        int measures = 0;
        const auto fits = [&](double size) {
            ++measures;
            return size <= fitsFrom;
        };
        std::optional<double> scanned;
        for (int step = 0; inRange(stepDown(20, step)); ++step)
            if (stepDown(20, step) <= fitsFrom) {
                scanned = stepDown(20, step);
                break;
            }
        EXPECT_EQ(largestFittingSize(20, inRange, fits), scanned);
        EXPECT_LE(measures, 5);
    }
}

TEST(GridScaleTest, AnEmptyRangeFitsNothing) {
    EXPECT_EQ(largestFittingSize(8, [](double size) { return size > 8; }, [](double) { return true; }), std::nullopt);
}

}  // namespace
}  // namespace tabloom
