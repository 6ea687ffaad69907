/*
 * Maps a control's state flags to theme colour names, opacities and sizes for primary buttons,
 * secondary buttons and text fields. Three pure functions hold the rules. ZRControlLook keeps a
 * kind, an optional tone and three flags whose meaning depends on the kind, and its snapshot feeds
 * them to the matching function. The view sets the flags with "state" and changes the tone through
 * updateArguments, and either one asks for a redraw.
 */
#include "ui/zr/ZRControlLook.h"

namespace tabloom {

ZRPrimaryLook zrPrimaryLook(bool enabled, bool busy, bool pressed) {
    // Busy outranks disabled: a busy button gets "primaryBusy" and "textSecondary" even when it is
    // not enabled, and no outline. Only an enabled, idle button casts a shadow and shrinks to 0.98
    // while pressed.
    const bool active = enabled && !busy;
    ZRPrimaryLook look;
    if (busy) look.fill = "primaryBusy";
    else if (!enabled) look.fill = "surface";
    else if (pressed) look.fill = "primaryPressed";
    else look.fill = "primaryGradient";
    if (active) look.foreground = "white";
    else look.foreground = busy ? "textSecondary" : "textTertiary";
    if (!enabled && !busy) look.outline = "border";
    look.shadow = active;
    look.scale = active && pressed ? 0.98 : 1;
    return look;
}

ZRSecondaryLook zrSecondaryLook(bool enabled, std::optional<ZRTone> tone, bool pressed) {
    ZRSecondaryLook look;
    // A disabled tinted button looks exactly like a disabled neutral one.
    if (enabled && tone) look.tint = zrToneName(*tone);
    if (look.tint.empty()) {
        look.fill = "raised";
        look.outline = "border";
        look.foreground = enabled ? "text" : "textTertiary";
    } else {
        look.backing = "surface";
        look.fill = look.tint;
        look.fillOpacity = 0.1;
        look.outline = look.tint;
        look.foreground = look.tint;
    }
    // Pressing dims either look to 0.8 as a whole.
    look.opacity = pressed ? 0.8 : 1;
    return look;
}

ZRFieldLook zrFieldLook(bool focused, bool invalid, bool disabled) {
    ZRFieldLook look;
    look.fill = disabled ? "disabled" : "surface";
    look.foreground = disabled ? "textTertiary" : "text";
    // Invalid outranks focused. Both draw a 1.5 outline; otherwise the width stays 1, in "divider"
    // when disabled and "border" when not.
    if (invalid) look.outline = "error", look.outlineWidth = 1.5;
    else if (focused) look.outline = "accent", look.outlineWidth = 1.5;
    else look.outline = disabled ? "divider" : "border";
    return look;
}

std::optional<ZRTone> zrToneFromName(const std::string& name) {
    // Any name that matches none of the five tones, the empty one included, gives nullopt.
    for (ZRTone tone : {ZRTone::neutral, ZRTone::info, ZRTone::success, ZRTone::warning, ZRTone::error})
        if (zrToneName(tone) == name) return tone;
    return std::nullopt;
}

ZRControlLook::ZRControlLook(std::string kind, std::optional<ZRTone> tone) : kind_(std::move(kind)), tone_(tone) {
    // A field starts unfocused, valid and enabled.
    if (kind_ == "field") flags_[0] = false;
}

ViewState ZRControlLook::snapshot() const {
    if (kind_ == "primary") {
        const ZRPrimaryLook look = zrPrimaryLook(flags_[0], flags_[1], flags_[2]);
        return {{"fill", look.fill}, {"foreground", look.foreground}, {"outline", look.outline},
                {"shadow", look.shadow}, {"scale", look.scale}};
    }
    if (kind_ == "secondary") {
        const ZRSecondaryLook look = zrSecondaryLook(flags_[0], tone_, flags_[1]);
        return {{"tint", look.tint}, {"backing", look.backing}, {"fill", look.fill},
                {"fillOpacity", look.fillOpacity}, {"foreground", look.foreground},
                {"outline", look.outline}, {"opacity", look.opacity}};
    }
    // Any kind other than "primary" or "secondary" is drawn as a field.
    const ZRFieldLook look = zrFieldLook(flags_[0], flags_[1], flags_[2]);
    return {{"fill", look.fill}, {"foreground", look.foreground}, {"outline", look.outline},
            {"outlineWidth", look.outlineWidth}};
}

void ZRControlLook::updateArguments(const ViewState& arguments) {
    const std::optional<ZRTone> tone = zrToneFromName(textNamed(arguments, "tone"));
    // A missing or unknown "tone" reads as nullopt, which drops the tint. An unchanged tone
    // returns without notifying.
    if (tone == tone_) return;
    tone_ = tone;
    notifyChanged();
}

void ZRControlLook::perform(const std::string& action, const std::vector<ViewValue>& arguments) {
    if (action != "state") return;
    // Only the first three arguments count. A non-bool argument leaves its flag as it was, and so
    // do missing arguments. The view is notified even when nothing changed.
    for (std::size_t i = 0; i < arguments.size() && i < 3; ++i)
        if (const bool* flag = std::get_if<bool>(&arguments[i])) flags_[i] = *flag;
    notifyChanged();
}

}  // namespace tabloom
