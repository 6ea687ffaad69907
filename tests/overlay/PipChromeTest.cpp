#include "overlay/PipChrome.h"

#include <gtest/gtest.h>

#include "overlay/PipLayout.h"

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
            const Size window = layout.fittedSize(width, {1 << 20, 1 << 20});
            SCOPED_TRACE(std::to_string(static_cast<int>(layout)) + " at " + std::to_string(window.width) + "x" +
                         std::to_string(window.height));
            const PipChrome chrome = PipChrome::forWindow(window);
            EXPECT_FALSE(overlaps(chrome.close, chrome.grip));
            EXPECT_TRUE(inside(chrome.close, window));
            EXPECT_TRUE(inside(chrome.grip, window));
            // Whole controls, large enough to hit, the grip in the corner it resizes from.
            EXPECT_EQ(chrome.grip.size(), (Size{PipChrome::gripSide, PipChrome::gripSide}));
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
        EXPECT_EQ(PipChrome::forWindow(c.window).close, c.close);
    }
}

TEST(PipChromeTest, RectanglesOverlapOnlyByArea) {
    EXPECT_TRUE(overlaps({0, 0, 10, 10}, {9, 9, 10, 10}));
    EXPECT_FALSE(overlaps({0, 0, 10, 10}, {10, 0, 10, 10})) << "touching edges";
    EXPECT_FALSE(overlaps({0, 0, 10, 10}, {0, 12, 10, 10}));
}

}  // namespace
}  // namespace tabloom
