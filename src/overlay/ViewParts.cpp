/*
 * Keeps a label's plain string and optional styled runs in step, and hands out runs to paint
 * either way.
 */
#include "overlay/ViewParts.h"

namespace tabloom {

void LabelState::setText(std::string text) {
    text_ = std::move(text);
    attributed_.reset();
}

void LabelState::setAttributedText(StyledText text) {
    text_ = text.string();
    attributed_ = std::move(text);
}

StyledText LabelState::content() const {
    if (attributed_) return *attributed_;
    StyledText plain;
    plain.append(text_, font, textColor);
    return plain;
}

}  // namespace tabloom
