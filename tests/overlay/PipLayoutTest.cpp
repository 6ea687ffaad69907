/*
 * Ties the block layout's least content size to the guide: it is under 170 wide, at least 20 high
 * and in the layout's aspect, so a window pinched to it hides the block guide while 200x150 still
 * shows it.
 */
#include "overlay/PipLayout.h"

#include <gtest/gtest.h>

#include "overlay/PipGuide.h"
#include "platform/files/Defaults.h"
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

}  // namespace
}  // namespace tabloom
