#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>

#include "overlay/TextMeasurer.h"

namespace tabloom {

// The overlay's text measures over Qt's font metrics, in Noto Sans CJK so
// that Chinese, suit symbols and Latin text share one face. A point is one
// device-independent pixel.
class QtTextMeasurer final : public TextMeasurer {
public:
    static QFont qfont(const Font& font);
    // The text and its runs' formats, ready for a QTextLayout.
    static QString layoutText(const StyledText& text, QList<QTextLayout::FormatRange>& formats);

    double lineWidth(std::string_view text, const Font& font) const override;
    Size boundingBox(std::string_view text, const Font& font, double maxWidth) const override;
    double lineHeight(const Font& font) const override;
    Size size(const StyledText& text) const override;
    Size boundingBox(const StyledText& text, double maxWidth) const override;
    // The pages' rule: words, names and counts never part across lines.
    std::string wrappable(std::string_view text) const override;
};

}  // namespace tabloom
