/*
 * Checks PipSizeLimits: of() derives the least and largest window size for a layout on a screen
 * area, fitted() turns a wanted width into a whole size in proportion between those ends, and
 * holds() tells whether a size a window manager reports keeps the limits. Each test compares
 * against a table of cases and traces the layout by its numeric case.
 */
#include "overlay/PipSizeLimits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tabloom {
namespace {

// Only the enum's integer is printed, which is enough to tell the three layouts apart in a trace.
std::string name(PipLayout layout) { return std::to_string(static_cast<int>(PipLayout::Case(layout))); }

TEST(PipSizeLimitsTest, EachLayoutsLimitsOnAScreen) {
    const Size screen{1280, 800};
    struct Case {
        PipLayout layout;
        Size area;
        PipSizeLimits limits;
    } cases[] = {
        // Four times the preferred width would be 1200 high: the screen's
        // height holds it, at the largest whole 4:3 size below.
        {PipLayout::block, screen, {{128, 96}, {1064, 798}, 4, 3}},
        {PipLayout::block, {4000, 4000}, {{128, 96}, {1600, 1200}, 4, 3}},
        // A screen smaller than the least size: the least size still holds.
        {PipLayout::block, {100, 60}, {{128, 96}, {128, 96}, 4, 3}},
        {PipLayout::strip, screen, {{240, 20}, {1272, 106}, 12, 1}},
        {PipLayout::strip, {4000, 4000}, {{240, 20}, {1680, 140}, 12, 1}},
        {PipLayout::ddz, screen, {{64, 48}, {512, 384}, 4, 3}},
        {PipLayout::ddz, {300, 800}, {{64, 48}, {300, 225}, 4, 3}},
    };
    // Block on 1280x800: 798 = 3 x 266 is the highest multiple of 3 within the 800 height, so the
    // width is 4 x 266 = 1064. Strip on the same screen takes 106 units of 12:1, 1272 wide, since
    // 107 would need 1284. Ddz on 300x800 is bound by width: 75 units give 300x225.
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c.layout) + " on " + std::to_string(c.area.width) + "x" + std::to_string(c.area.height));
        EXPECT_EQ(PipSizeLimits::of(c.layout, c.area), c.limits);
    }
}

TEST(PipSizeLimitsTest, AFittedSizeIsInExactProportionWithinTheLimits) {
    const PipSizeLimits block = PipSizeLimits::of(PipLayout::block, {1280, 800});
    const PipSizeLimits strip = PipSizeLimits::of(PipLayout::strip, {1280, 800});
    const PipSizeLimits ddz = PipSizeLimits::of(PipLayout::ddz, {1280, 800});
    struct Case {
        const PipSizeLimits& limits;
        double width;
        Size fitted;
    } cases[] = {
        {block, 280, {280, 210}},     {block, 401, {400, 300}},  {block, 403, {404, 303}},
        {block, 10, {128, 96}},       {block, -5, {128, 96}},    {block, 30000, {1064, 798}},
        {strip, 100, {240, 20}},      {strip, 420, {420, 35}},   {strip, 320, {324, 27}},
        {strip, 30000, {1272, 106}},  {ddz, 128, {128, 96}},     {ddz, 1, {64, 48}},
        {ddz, 30000, {512, 384}},
    };
    // Widths round to the nearest whole proportion unit: 401 / 4 = 100.25 gives 100 units,
    // 400x300, while 403 / 4 = 100.75 gives 101, 404x303; strip 320 / 12 = 26.67 gives 27 units,
    // 324x27. Widths below the least or above the largest, negative ones too, clamp to those ends.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(c.limits.fitted(c.width), c.fitted);
    }
}

// What a window keeps: the limits, and the proportion to the pixel a window
// manager rounds it to.
TEST(PipSizeLimitsTest, WhichSizesKeepTheLimits) {
    const PipSizeLimits block = PipSizeLimits::of(PipLayout::block, {1280, 800});
    const PipSizeLimits strip = PipSizeLimits::of(PipLayout::strip, {1280, 800});
    struct Case {
        const PipSizeLimits& limits;
        Size size;
        bool holds;
    } cases[] = {
        {block, {128, 96}, true},    {block, {1064, 798}, true},  {block, {400, 300}, true},
        {block, {530, 398}, true},   {block, {531, 399}, true},   {block, {531, 397}, false},
        {block, {124, 93}, false},   {block, {1068, 801}, false}, {block, {1, 1}, false},
        {block, {60, 30}, false},    {block, {500, 100}, false},  {block, {65535, 65535}, false},
        {strip, {1000, 83}, true},   {strip, {1000, 85}, false},  {strip, {240, 20}, true},
        {strip, {1284, 107}, false},
    };
    // The proportion allows under a pixel of rounding: 530 x 3/4 = 397.5 so 398 holds, 531 gives
    // 398.25 so 399 holds but 397 is 1.25 off; strip 1000 / 12 = 83.3 so 83 holds and 85 does not.
    // Sizes past either end fail whatever their proportion.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
        EXPECT_EQ(c.limits.holds(c.size), c.holds);
    }
}

// Whatever the screen, both ends are whole sizes in the layout's proportion,
// the least no larger than the largest.
TEST(PipSizeLimitsTest, BothEndsAreWholeAndInProportionOnAnyScreen) {
    for (const PipLayout layout : {PipLayout::block, PipLayout::strip, PipLayout::ddz}) {
        const double aspect = layout.aspect();
        for (const Size area : {Size{1280, 800}, Size{1366, 768}, Size{801, 601}, Size{3840, 2160}, Size{50, 50}}) {
            SCOPED_TRACE(name(layout) + " on " + std::to_string(area.width) + "x" + std::to_string(area.height));
            const PipSizeLimits limits = PipSizeLimits::of(layout, area);
            // The integer pair must reduce to exactly the layout's aspect, e.g. 4 / 3 or 12 / 1.
            EXPECT_DOUBLE_EQ(double(limits.aspectWidth) / limits.aspectHeight, aspect);
            for (const Size end : {limits.least, limits.largest}) {
                EXPECT_EQ(end.width, std::round(end.width));
                EXPECT_EQ(end.height, std::round(end.height));
                // Cross-multiplying in whole numbers checks the exact proportion without dividing.
                EXPECT_EQ(end.width * limits.aspectHeight, end.height * limits.aspectWidth);
            }
            EXPECT_EQ(limits.least, layout.leastContentSize());
            EXPECT_LE(limits.least.width, limits.largest.width);
            // Skipped where the area is smaller than the least size, such as 50x50; there the
            // largest falls back to the least and can exceed the area, as the 100x60 case in the
            // first test shows.
            if (area.width >= limits.least.width && area.height >= limits.least.height) {
                EXPECT_LE(limits.largest.width, area.width);
                EXPECT_LE(limits.largest.height, area.height);
            }
        }
    }
}

}  // namespace
}  // namespace tabloom
