#pragma once

#include <optional>
#include <string>

#include "overlay/Color.h"
#include "overlay/Geometry.h"
#include "overlay/StyledText.h"

namespace tabloom {

// What the window paints for one label. Plain text is drawn in `font` and
// `textColor`; styled text, once set, is drawn with its own runs instead.
struct LabelState {
    Font font;
    Color textColor;
    int numberOfLines = 1;  // 0: as many as the text needs
    TextAlignment alignment = TextAlignment::left;
    LineBreakMode lineBreak = LineBreakMode::truncateTail;
    // Set: the text shrinks to fit the width, down to this scale.
    std::optional<double> minimumScaleFactor;
    bool hidden = false;
    Rect frame;

    void setText(std::string text);
    void setAttributedText(StyledText text);
    const std::string& text() const { return text_; }
    const std::optional<StyledText>& attributedText() const { return attributed_; }
    // The runs to paint.
    StyledText content() const;

    bool operator==(const LabelState&) const = default;

private:
    std::string text_;
    std::optional<StyledText> attributed_;
};

// A plain coloured rectangle.
struct BoxState {
    Color background{0, 0, 0, 0};
    Rect frame;
    double cornerRadius = 0;
    bool hidden = false;

    bool operator==(const BoxState&) const = default;
};

// An endless back-and-forth of a layer's opacity.
struct OpacityPulse {
    double from = 1.0;
    double to = 0.999;
    double duration = 0.5;
    bool autoreverses = true;
    bool operator==(const OpacityPulse&) const = default;
};

// A layer that only carries an animation.
struct PulseLayerState {
    Rect frame;
    Color background;
    std::optional<OpacityPulse> animation;
    bool operator==(const PulseLayerState&) const = default;
};

}  // namespace tabloom
