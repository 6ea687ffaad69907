#include "overlay/ShrinkToFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tabloom {
namespace {

// A text system that sets fonts at the whole pixel size nearest the one asked:
// a line `perPixel` wide for each pixel of the size, plus `extra` at any size.
struct WholePixelText {
    double size;
    double perPixel;
    double extra = 0;
    double operator()(double scale) const { return std::round(size * scale) * perPixel + extra; }
};

TEST(ShrinkToFitTest, PicksTheLargestWholeSizeThatFits) {
    struct Case {
        std::string name;
        WholePixelText text;
        double width;
        double least;
        double scale;
    } cases[] = {
        {"fits as it is", {75, 9.7}, 728, 0.55, 1},
        {"the proportional guess is set a pixel larger", {75, 9.7}, 581.25, 0.55, 59.0 / 75},
        {"the guess is set as asked", {75, 9.7}, 582, 0.55, 60.0 / 75},
        {"a size between whole pixels overflows at its own", {74.6, 9.7}, 727, 0.55, 74.0 / 74.6},
        {"a part of the width does not scale", {75, 9.0, 30}, 560, 0.55, 58.0 / 75},
        {"a large part does not scale", {75, 9.0, 300}, 700, 0.55, 44.0 / 75},
        {"too long for the least scale", {75, 9.7}, 300, 0.55, 0.55},
        {"no whole size above the least fits", {10, 10}, 59, 0.55, 0.55},
        {"no shrinking allowed", {75, 9.7}, 581.25, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int measured = 0;
        const double scale = shrinkScale(c.width, c.least, c.text.size, [&](double s) {
            ++measured;
            return c.text(s);
        });
        EXPECT_DOUBLE_EQ(scale, c.scale);
        EXPECT_LE(measured, 5) << "a few measures per label";
    }
}

// Across widths: whenever the least scale holds the text, the scale found
// holds it too, and no whole size above it would have.
TEST(ShrinkToFitTest, WholeWheneverTheLeastScaleHoldsIt) {
    for (const WholePixelText text : {WholePixelText{7.5, 6.1}, WholePixelText{37.5, 9.83}, WholePixelText{74.6, 9.7},
                                      WholePixelText{75, 7.77, 12}, WholePixelText{131.25, 9.7, 80}}) {
        const double least = 0.55;
        for (double width = 1; width < text(1) + 10; width += 0.25) {
            SCOPED_TRACE(std::to_string(text.size) + " in " + std::to_string(width));
            const double scale = shrinkScale(width, least, text.size, text);
            if (text(least) <= width) {
                EXPECT_LE(text(scale), width);
            }
            if (scale < 1) {
                EXPECT_GT(text(std::round(text.size * scale + 1) / text.size), width);
            }
            EXPECT_GE(scale, least);
        }
    }
}

}  // namespace
}  // namespace tabloom
