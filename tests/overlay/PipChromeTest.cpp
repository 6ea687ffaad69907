#include "overlay/PipChrome.h"

#include <gtest/gtest.h>

#include "overlay/PipLayout.h"
#include "overlay/PipSizeLimits.h"

namespace tabloom {
namespace {

bool inside(const Rect& inner, Size window) {
    return inner.minX() >= 0 && inner.minY() >= 0 && inner.maxX() <= window.width && inner.maxY() <= window.height;
}

// Every size a window of each layout can take: its least size, its preferred
// one, the largest a resize allows, and a few between.
TEST(PipChromeTest, TheCrossAndTheGripNeverShareAPointAtAnySizeAWindowTakes) {
    for (const PipLayout layout : {PipLayout::block, PipLayout::strip, PipLayout::ddz}) {
        const double least = layout.leastContentSize().width;
        const double most = 4 * layout.preferredContentSize().width;
        for (const double width : {least, least + 1, least * 1.5, layout.preferredContentSize().width, most}) {
            const Size window = PipSizeLimits::of(layout, {1 << 20, 1 << 20}).fitted(width);
            SCOPED_TRACE(std::to_string(static_cast<int>(layout)) + " at " + std::to_string(window.width) + "x" +
                         std::to_string(window.height));
            const PipChrome chrome = PipChrome::forWindow(layout, window);
            EXPECT_FALSE(overlaps(chrome.close, chrome.grip));
            EXPECT_TRUE(inside(chrome.close, window));
            EXPECT_TRUE(inside(chrome.grip, window));
            // Whole controls, large enough to hit, the grip in the corner it resizes from.
            EXPECT_EQ(chrome.grip.width, chrome.grip.height);
            EXPECT_GE(chrome.grip.width, PipChrome::gripSide);
            EXPECT_LE(chrome.grip.width, PipChrome::largestGripSide);
            EXPECT_GE(chrome.close.width, 14);
            EXPECT_GE(chrome.close.height, 14);
            EXPECT_EQ(chrome.grip.maxX(), window.width);
            EXPECT_EQ(chrome.grip.maxY(), window.height);
        }
    }
}

TEST(PipChromeTest, TheCrossStaysTopRightWhereTheGripFitsBelowIt) {
    struct Case {
        Size window;
        Rect close;
    } cases[] = {
        // Stacked on the right edge while the window is high enough.
        {{128, 96}, {108, 2, 18, 18}},
        {{64, 48}, {44, 2, 18, 18}},
        {{400, 38}, {380, 2, 18, 18}},
        // The strip's least size: beside the grip, centred in the height.
        {{240, 20}, {206, 2, 16, 16}},
        {{300, 25}, {264, 3.5, 18, 18}},
        {{200, 16}, {170, 2, 12, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.window.width) + "x" + std::to_string(c.window.height));
        EXPECT_EQ(PipChrome::forWindow(PipLayout::strip, c.window).close, c.close);
    }
}

// Up to the preferred size the grip keeps its least side; beyond it, it grows
// with the window up to the largest.
TEST(PipChromeTest, TheGripGrowsWithALargerWindowWithinBounds) {
    struct Case {
        PipLayout layout;
        Size window;
        double grip;
    } cases[] = {
        {PipLayout::strip, {240, 20}, 16}, {PipLayout::strip, {420, 35}, 16}, {PipLayout::strip, {630, 52.5}, 24},
        {PipLayout::strip, {1140, 95}, 32}, {PipLayout::block, {400, 300}, 16}, {PipLayout::block, {500, 375}, 20},
        {PipLayout::block, {1028, 771}, 32}, {PipLayout::ddz, {64, 48}, 16}, {PipLayout::ddz, {192, 144}, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.window.width) + "x" + std::to_string(c.window.height));
        const PipChrome chrome = PipChrome::forWindow(c.layout, c.window);
        EXPECT_EQ(chrome.grip, (Rect{c.window.width - c.grip, c.window.height - c.grip, c.grip, c.grip}));
    }
}

// Content ends a gap before whichever control shares its height.
TEST(PipChromeTest, ContentEndsBeforeTheControlsBesideIt) {
    const PipChrome stacked = PipChrome::forWindow(PipLayout::block, {400, 300});  // cross 380..398 x 2..20, grip 384..400 x 284..300
    const PipChrome beside = PipChrome::forWindow(PipLayout::strip, {240, 20});    // cross 206..222, grip 224..240
    struct Case {
        const PipChrome& chrome;
        double top, bottom, right, clear;
    } cases[] = {
        {stacked, 0, 10, 400, 378},   // beside the cross
        {stacked, 290, 300, 400, 382},  // beside the grip
        {stacked, 0, 300, 400, 378},  // beside both
        {stacked, 30, 280, 400, 400},  // between them
        {stacked, 0, 10, 350, 350},   // already short of it
        {stacked, 20, 284, 400, 400},  // touching edges only
        {beside, 0, 20, 236, 204},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.top) + ".." + std::to_string(c.bottom));
        EXPECT_EQ(c.chrome.clearRight(c.top, c.bottom, c.right), c.clear);
    }
}

TEST(PipChromeTest, RectanglesOverlapOnlyByArea) {
    EXPECT_TRUE(overlaps({0, 0, 10, 10}, {9, 9, 10, 10}));
    EXPECT_FALSE(overlaps({0, 0, 10, 10}, {10, 0, 10, 10})) << "touching edges";
    EXPECT_FALSE(overlaps({0, 0, 10, 10}, {0, 12, 10, 10}));
}

}  // namespace
}  // namespace tabloom
