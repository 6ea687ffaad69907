#include "overlay/PipLayout.h"

#include <gtest/gtest.h>

#include "overlay/PipGuide.h"
#include "platform/Defaults.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

TEST(PipLayoutTest, TheBlockWindowPinchedToItsLeastSizeCountsAsMinimised) {
    const Size least = PipLayout(PipLayout::block).leastContentSize();
    EXPECT_LT(least.width, 170);
    EXPECT_GE(least.height, 20) << "smaller sizes are not reported";
    EXPECT_DOUBLE_EQ(least.width / least.height, PipLayout(PipLayout::block).aspect());

    test::TempDir dir;
    plat::Defaults defaults(dir.path() / "standard.json");
    HUDFrame idle;
    idle.state = PipState::idle;
    EXPECT_TRUE(PipGuide::showsGuideHint(idle, PipLayout::block, {200, 150}, defaults));
    EXPECT_FALSE(PipGuide::showsGuideHint(idle, PipLayout::block, least, defaults)) << "the guide gives way";
}

TEST(PipLayoutTest, AFittedSizeKeepsTheProportionsWithinTheLimitsAndTheScreen) {
    const Size screen{1280, 800};
    struct Case {
        PipLayout layout;
        double width;
        Size area;
        Size fitted;
    } cases[] = {
        {PipLayout::block, 280, screen, {280, 210}},
        {PipLayout::block, 10, screen, {128, 96}},
        {PipLayout::block, -5, screen, {128, 96}},
        // Four times the preferred width would be 1200 high: the screen's height holds it.
        {PipLayout::block, 30000, screen, {800 * 4.0 / 3, 800}},
        {PipLayout::block, 30000, {4000, 4000}, {1600, 1200}},
        // A screen smaller than the least size: the least size still holds.
        {PipLayout::block, 30000, {100, 60}, {128, 96}},
        {PipLayout::strip, 30000, screen, {1280, 1280 / 12.0}},
        {PipLayout::strip, 100, screen, {240, 20}},
        {PipLayout::strip, 420, screen, {420, 35}},
        {PipLayout::ddz, 128, screen, {128, 96}},
        {PipLayout::ddz, 1, screen, {64, 48}},
        {PipLayout::ddz, 30000, screen, {512, 384}},
    };
    for (const Case& c : cases) {
        const Size fitted = c.layout.fittedSize(c.width, c.area);
        EXPECT_DOUBLE_EQ(fitted.width, c.fitted.width) << int(PipLayout::Case(c.layout)) << " at " << c.width;
        EXPECT_DOUBLE_EQ(fitted.height, c.fitted.height) << int(PipLayout::Case(c.layout)) << " at " << c.width;
    }
}

}  // namespace
}  // namespace tabloom
