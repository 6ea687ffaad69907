#pragma once

#include <QFont>

#include "overlay/TextMeasurer.h"

namespace tabloom {

// Text measured as Qt sets it, in the Noto CJK faces, one point to one
// logical pixel. Main thread only.
class QtTextMeasurer final : public TextMeasurer {
public:
    static QFont qtFont(const Font& font);

    double lineWidth(std::string_view text, const Font& font) const override;
    Size boundingBox(std::string_view text, const Font& font, double maxWidth) const override;
    double lineHeight(const Font& font) const override;
    Size size(const StyledText& text) const override;
    Size boundingBox(const StyledText& text, double maxWidth) const override;
};

}  // namespace tabloom
