/*
 * Tests the functions that map control state flags to drawing tokens for the ZR primary button,
 * secondary button and text field. Also tests ZRControlLook, a page wrapping one of those kinds.
 * It takes its flags through perform("state", ...) and its tone through updateArguments, and calls
 * the change callback when its look changes.
 */
#include <gtest/gtest.h>

#include "ui/zr/ZRControlLook.h"

namespace tabloom {
namespace {

// Busy outranks disabled, which outranks pressed. Only an enabled, idle button shows the shadow,
// and pressing scales it to 0.98.
TEST(ZRControlLook, PrimaryButtonFillForegroundOutlineShadowAndScaleByPrecedence) {
    struct Case {
        bool enabled, busy, pressed;
        ZRPrimaryLook look;
    };
    const Case cases[] = {
        {true, false, false, {"primaryGradient", "white", "", true, 1}},
        {true, false, true, {"primaryPressed", "white", "", true, 0.98}},
        // Busy outranks disabled and pressed; no outline, no shadow.
        {true, true, false, {"primaryBusy", "textSecondary", "", false, 1}},
        {true, true, true, {"primaryBusy", "textSecondary", "", false, 1}},
        {false, true, true, {"primaryBusy", "textSecondary", "", false, 1}},
        // Disabled outranks pressed and does not shrink.
        {false, false, false, {"surface", "textTertiary", "border", false, 1}},
        {false, false, true, {"surface", "textTertiary", "border", false, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zrPrimaryLook(c.enabled, c.busy, c.pressed), c.look)
            << "enabled " << c.enabled << " busy " << c.busy << " pressed " << c.pressed;
}

// A tone tints only an enabled button. Pressing lowers its opacity to 0.8.
TEST(ZRControlLook, SecondaryButtonTintsOnlyWhileEnabled) {
    const ZRSecondaryLook neutral{"", "", "raised", 1, "text", "border", 1};
    EXPECT_EQ(zrSecondaryLook(true, std::nullopt, false), neutral);

    const ZRSecondaryLook error{"error", "surface", "error", 0.1, "error", "error", 1};
    EXPECT_EQ(zrSecondaryLook(true, ZRTone::error, false), error);

    ZRSecondaryLook pressed = error;
    pressed.opacity = 0.8;
    EXPECT_EQ(zrSecondaryLook(true, ZRTone::error, true), pressed);

    // A disabled tinted button is exactly a disabled neutral one.
    const ZRSecondaryLook disabled{"", "", "raised", 1, "textTertiary", "border", 1};
    EXPECT_EQ(zrSecondaryLook(false, ZRTone::error, false), disabled);
    EXPECT_EQ(zrSecondaryLook(false, std::nullopt, false), disabled);
}

// Disabled sets the fill and text alone. The outline goes error, then accent, then divider when
// disabled, then border. Width is 1.5 whenever focused or invalid.
TEST(ZRControlLook, FieldOutlineTakesTheFirstThatApplies) {
    struct Case {
        bool focused, invalid, disabled;
        ZRFieldLook look;
    };
    const Case cases[] = {
        {false, false, false, {"surface", "text", "border", 1}},
        {true, false, false, {"surface", "text", "accent", 1.5}},
        {true, true, false, {"surface", "text", "error", 1.5}},
        {false, true, true, {"disabled", "textTertiary", "error", 1.5}},
        {true, false, true, {"disabled", "textTertiary", "accent", 1.5}},
        {false, false, true, {"disabled", "textTertiary", "divider", 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zrFieldLook(c.focused, c.invalid, c.disabled), c.look)
            << "focused " << c.focused << " invalid " << c.invalid << " disabled " << c.disabled;
}

// State arguments follow the kind: primary takes enabled, busy and pressed; field takes focused,
// invalid and disabled; secondary takes enabled and pressed. One state change gives one callback.
TEST(ZRControlLook, ThePageFollowsTheStateItIsGiven) {
    ZRControlLook primary("primary", std::nullopt);
    int changes = 0;
    primary.setOnChange([&] { ++changes; });
    EXPECT_EQ(std::get<std::string>(primary.snapshot().at("fill")), "primaryGradient");
    primary.perform("state", {true, true, false});
    EXPECT_EQ(std::get<std::string>(primary.snapshot().at("fill")), "primaryBusy");
    EXPECT_EQ(changes, 1);

    ZRControlLook field("field", std::nullopt);
    EXPECT_EQ(std::get<std::string>(field.snapshot().at("outline")), "border");
    field.perform("state", {true, false, false});
    EXPECT_EQ(std::get<std::string>(field.snapshot().at("outline")), "accent");

    ZRControlLook warning("secondary", zrToneFromName("warning"));
    EXPECT_EQ(std::get<std::string>(warning.snapshot().at("tint")), "warning");
    warning.perform("state", {false, false});
    EXPECT_EQ(std::get<std::string>(warning.snapshot().at("tint")), "");
}

// A new tone keeps the enabled and pressed flags. Empty and unknown names leave no tone, so
// nothing changes and no callback fires. "info" on a disabled button fires the callback, yet shows
// no tint.
TEST(ZRControlLook, ANewToneKeepsTheButtonsState) {
    struct Case {
        const char* tone;
        bool enabled, pressed;
        std::string tint;
        double opacity;
    };
    const Case cases[] = {
        {"info", true, false, "info", 1},  {"error", true, true, "error", 0.8}, {"", true, true, "", 0.8},
        {"info", false, false, "", 1},     {"bogus", true, false, "", 1},
    };
    for (const Case& c : cases) {
        ZRControlLook button("secondary", std::nullopt);
        button.perform("state", {c.enabled, c.pressed});
        int changes = 0;
        button.setOnChange([&] { ++changes; });
        button.updateArguments({{"kind", std::string("secondary")}, {"tone", std::string(c.tone)}});
        const ViewState state = button.snapshot();
        EXPECT_EQ(std::get<std::string>(state.at("tint")), c.tint) << c.tone;
        EXPECT_EQ(std::get<double>(state.at("opacity")), c.opacity) << c.tone << " keeps pressed";
        EXPECT_EQ(changes, std::string(c.tone) == "info" || std::string(c.tone) == "error" ? 1 : 0) << c.tone;
    }
}

}  // namespace
}  // namespace tabloom
