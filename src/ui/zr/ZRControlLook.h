#pragma once

#include <optional>
#include <string>

#include "ui/common/PageModel.h"
#include "ui/zr/ZRTone.h"

namespace tabloom {

// How the ZR buttons and fields look in a state. Colours are ZRTheme token
// names ("white" is the platform's white); an empty name draws nothing.

struct ZRPrimaryLook {
    std::string fill;
    std::string foreground;
    std::string outline;
    bool shadow = false;
    double scale = 1;
    bool operator==(const ZRPrimaryLook&) const = default;
};
ZRPrimaryLook zrPrimaryLook(bool enabled, bool busy, bool pressed);

struct ZRSecondaryLook {
    // The tint's tone name, or empty for the neutral look.
    std::string tint;
    // Drawn under the fill: opaque behind a 10 % tint.
    std::string backing;
    std::string fill;
    double fillOpacity = 1;
    std::string foreground;
    std::string outline;
    double opacity = 1;
    bool operator==(const ZRSecondaryLook&) const = default;
};
ZRSecondaryLook zrSecondaryLook(bool enabled, std::optional<ZRTone> tone, bool pressed);

struct ZRFieldLook {
    std::string fill;
    std::string foreground;
    std::string outline;
    double outlineWidth = 1;
    bool operator==(const ZRFieldLook&) const = default;
};
ZRFieldLook zrFieldLook(bool focused, bool invalid, bool disabled);

// The look of one control for its view: argument "kind" is "primary",
// "secondary" or "field" (and "tone" for a tinted secondary button);
// act("state", [a, b, c]) passes enabled, busy, pressed (primary), enabled,
// pressed (secondary) or focused, invalid, disabled (field).
class ZRControlLook final : public PageModel {
public:
    ZRControlLook(std::string kind, std::optional<ZRTone> tone);
    ViewState snapshot() const override;
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;
    // A new "tone" keeps the control's state; the kind is fixed.
    void updateArguments(const ViewState& arguments) override;

private:
    std::string kind_;
    std::optional<ZRTone> tone_;
    bool flags_[3] = {true, false, false};
};

std::optional<ZRTone> zrToneFromName(const std::string& name);

}  // namespace tabloom
