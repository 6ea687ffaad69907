#include "ui/common/MainWindowLimits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tabloom {
namespace {

std::string text(Size size) { return std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)); }

// The limits on desktops of the sizes the tests and users have, at the
// toolkit's scale factors: the points the hints carry and the pixels they
// come to.
TEST(MainWindowLimitsTest, TheLimitsOnADesktop) {
    const struct {
        Size desktop;
        double ratio;
        MainWindowLimits limits;
    } cases[] = {
        {{1280, 800}, 1, {{320, 480}, {1280, 800}, {320, 480}, {1280, 800}}},
        {{1600, 1200}, 2, {{320, 480}, {800, 600}, {640, 960}, {1600, 1200}}},
        // 853.3 points wide: the whole points stay on the desktop, the
        // pixels of the desktop itself are all allowed.
        {{1280, 1024}, 1.5, {{320, 480}, {853, 682}, {480, 720}, {1280, 1024}}},
        // Two screens side by side make one desktop.
        {{3840, 1080}, 1, {{320, 480}, {3840, 1080}, {320, 480}, {3840, 1080}}},
        // Lower than the least height: the desktop is all there is.
        {{1024, 400}, 1, {{320, 400}, {1024, 400}, {320, 400}, {1024, 400}}},
        {{1280, 800}, 2, {{320, 400}, {640, 400}, {640, 800}, {1280, 800}}},
        {{300, 200}, 1, {{300, 200}, {300, 200}, {300, 200}, {300, 200}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text(c.desktop) + " at " + std::to_string(c.ratio));
        EXPECT_EQ(MainWindowLimits::of(c.desktop, c.ratio), c.limits);
    }
}

// The window's own area within what the desktop shows whole: the root, or
// the free area a window manager publishes within it, less the frame the
// window manager draws around the window (openbox's: a border of 1 and a
// title bar of 20 above, a handle of 5 below).
TEST(MainWindowLimitsTest, TheRoomLeavesTheFrameAndTheWorkAreaOnTheDesktop) {
    using Frame = MainWindowLimits::Frame;
    const Frame openbox{1, 1, 20, 5};
    const struct {
        std::string desktop;
        Size root;
        std::optional<Rect> workArea;
        Frame frame;
        Size room;
    } cases[] = {
        {"no window manager", {1280, 800}, std::nullopt, {}, {1280, 800}},
        {"openbox", {1920, 1080}, Rect{0, 0, 1920, 1080}, openbox, {1918, 1055}},
        {"openbox on 800x600", {800, 600}, Rect{0, 0, 800, 600}, openbox, {798, 575}},
        {"a panel on top", {1280, 800}, Rect{0, 30, 1280, 770}, openbox, {1278, 745}},
        {"a frame and no work area", {1280, 800}, std::nullopt, openbox, {1278, 775}},
        {"two screens", {3840, 1080}, Rect{0, 0, 3840, 1050}, openbox, {3838, 1025}},
        // The root shrank and the work area is still the old desktop's.
        {"a stale work area", {800, 600}, Rect{0, 0, 1920, 1200}, {}, {800, 600}},
        {"a work area partly off the root", {800, 600}, Rect{0, 100, 1920, 1100}, {}, {800, 500}},
        {"a work area off the root", {800, 600}, Rect{900, 0, 100, 100}, {}, {800, 600}},
        {"an empty work area", {800, 600}, Rect{0, 0, 0, 0}, openbox, {798, 575}},
        {"a frame larger than the desktop", {800, 600}, std::nullopt, {0, 0, 70000, 0}, {800, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop);
        EXPECT_EQ(MainWindowLimits::room(c.root, c.workArea, c.frame), c.room) << text(MainWindowLimits::room(c.root, c.workArea, c.frame));
    }
    // On a 1280x800 desktop under openbox, the window's largest height leaves its frame room.
    const auto limits = MainWindowLimits::of(MainWindowLimits::room({1280, 800}, Rect{0, 0, 1280, 800}, openbox), 1);
    EXPECT_EQ(limits.largest, (Size{1278, 775}));
    EXPECT_EQ(limits.correction({430, 860}), (Size{430, 775}));
}

// Whatever size another program gives the window, up to the largest the X
// protocol holds, each side is brought within the limits; a size within
// them, the ends included, is left as it is.
TEST(MainWindowLimitsTest, EachSideOutsideTheLimitsIsBroughtWithinThem) {
    const MainWindowLimits screen = MainWindowLimits::of({1280, 800}, 1);
    const MainWindowLimits scaled = MainWindowLimits::of({1600, 1200}, 2);
    const struct {
        const MainWindowLimits& limits;
        Size given;
        std::optional<Size> correction;
    } cases[] = {
        {screen, {1, 1}, Size{320, 480}},
        {screen, {65535, 65535}, Size{1280, 800}},
        {screen, {16384, 16384}, Size{1280, 800}},
        {screen, {2000, 600}, Size{1280, 600}},
        {screen, {700, 100}, Size{700, 480}},
        {screen, {319, 480}, Size{320, 480}},
        {screen, {1281, 800}, Size{1280, 800}},
        {screen, {320, 480}, std::nullopt},
        {screen, {1280, 800}, std::nullopt},
        {screen, {430, 800}, std::nullopt},
        {scaled, {1, 1}, Size{640, 960}},
        {scaled, {860, 1720}, Size{860, 1200}},
        {scaled, {639, 1000}, Size{640, 1000}},
        {scaled, {32768, 32768}, Size{1600, 1200}},
        {scaled, {640, 960}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("given " + text(c.given));
        EXPECT_EQ(c.limits.correction(c.given), c.correction);
        EXPECT_EQ(c.limits.holds(c.given), !c.correction.has_value());
    }
}

}  // namespace
}  // namespace tabloom
