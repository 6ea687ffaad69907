/*
 * The test checks how chooseScreenSource picks between the portal and X11 from an optional
 * requested kind, a session type and a Wayland display name.
 */
#include "platform/capture/ScreenSourceChoice.h"

#include <gtest/gtest.h>

namespace tabloom::plat {
namespace {

TEST(ScreenSourceChoice, AWaylandSessionTakesThePortalUnlessTheCommandLineSaysOtherwise) {
    using Kind = ScreenSourceKind;
    // With no request, a session type of "wayland" or any non-empty display name chooses the
    // portal, even for a "tty" session, and anything else chooses x11. A requested kind wins over
    // both strings.
    const struct {
        std::optional<Kind> requested;
        const char* sessionType;
        const char* waylandDisplay;
        Kind expected;
    } cases[] = {
        {std::nullopt, "wayland", "", Kind::portal},
        {std::nullopt, "wayland", "wayland-0", Kind::portal},
        {std::nullopt, "", "wayland-0", Kind::portal},
        {std::nullopt, "tty", "wayland-1", Kind::portal},
        {std::nullopt, "x11", "", Kind::x11},
        {std::nullopt, "", "", Kind::x11},
        {std::nullopt, "tty", "", Kind::x11},
        {Kind::x11, "wayland", "wayland-0", Kind::x11},
        {Kind::portal, "x11", "", Kind::portal},
    };
    for (const auto& c : cases) {
        // The trace names both strings, because several cases share a session type.
        SCOPED_TRACE(std::string(c.sessionType) + " / " + c.waylandDisplay);
        EXPECT_EQ(chooseScreenSource(c.requested, c.sessionType, c.waylandDisplay), c.expected);
    }
}

}  // namespace
}  // namespace tabloom::plat
