/*
 * Measures the overlay's text with QTextLayout. Plain strings and styled runs are both made into
 * one QString whose line breaks become U+2028, given QFonts built from the overlay's Font, and
 * passed through layOut, which stacks the lines and returns their rounded-up box. lineWidth and
 * size are the unbounded cases of the two boundingBox overloads.
 */
#include "shell/QtTextMeasurer.h"

#include <QFontMetricsF>
#include <QTextCharFormat>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "overlay/TextPieces.h"
#include "ui/common/LineBreaks.h"

namespace tabloom {
namespace {

// Any value outside the switch's cases falls through to the Normal weight below it.
QFont::Weight qweight(FontWeight weight) {
    switch (weight) {
        case FontWeight::regular: return QFont::Normal;
        case FontWeight::medium: return QFont::Medium;
        case FontWeight::semibold: return QFont::DemiBold;
        case FontWeight::bold: return QFont::Bold;
        case FontWeight::heavy: return QFont::Black;
    }
    return QFont::Normal;
}

// Text for a QTextLayout, which ends lines only at the Unicode line
// separator: every break of the overlay's text rules becomes one.
QString qstring(std::string_view text) {
    return QString::fromStdString(TextPieces::withLineBreaksAs(text, "\u2028"));
}

// Lays `text` out at `maxWidth` (unbounded: only its own breaks end lines)
// and returns the box of all lines.
Size layOut(QTextLayout& layout, double maxWidth) {
    QTextOption option;
    // With a finite width, a word with no boundary that fits is broken anywhere, so no line is
    // wider than maxWidth.
    option.setWrapMode(maxWidth == TextMeasurer::unbounded ? QTextOption::ManualWrap
                                                          : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double width = 0;
    double height = 0;
    layout.beginLayout();
    // createLine turns invalid once all text is placed; each line goes right below the last, so
    // height is the sum of line heights with leading and width is the widest natural width.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Unbounded: a width no line reaches, so only the text's own breaks end lines.
        line.setLineWidth(maxWidth == TextMeasurer::unbounded ? 1e6 : maxWidth);
        line.setLeadingIncluded(true);
        line.setPosition({0, height});
        width = std::max(width, line.naturalTextWidth());
        height += line.height();
    }
    layout.endLayout();
    // Rounded up so the box never cuts off part of a pixel: lines of natural width 40.2 and 38.7
    // give a width of 41.
    return {std::ceil(width), std::ceil(height)};
}

}  // namespace

QFont QtTextMeasurer::qfont(const Font& font) {
    QFont result(font.monospaced ? QStringLiteral("Noto Sans Mono CJK SC") : QStringLiteral("Noto Sans CJK SC"));
    // Sizes are in device-independent pixels; a point at 96 dpi is 4/3 of one.
    result.setPointSizeF(std::max(0.5, font.size * 0.75));
    result.setWeight(qweight(font.weight));
    result.setHintingPreference(QFont::PreferNoHinting);
    result.setStyleStrategy(QFont::PreferAntialias);
    return result;
}

QString QtTextMeasurer::layoutText(const StyledText& text, QList<QTextLayout::FormatRange>& formats) {
    QString all;
    for (const TextRun& run : text.runs()) {
        QTextLayout::FormatRange range;
        // Each range starts where the text so far ends, and its length is taken after conversion,
        // so ranges stay aligned with the QString's UTF-16 units even where the break substitution
        // changes a run's length.
        range.start = static_cast<int>(all.size());
        all += qstring(run.text);
        range.length = static_cast<int>(all.size()) - range.start;
        range.format.setFont(qfont(run.font));
        range.format.setForeground(QColor::fromRgbF(static_cast<float>(run.color.red), static_cast<float>(run.color.green),
                                                    static_cast<float>(run.color.blue), static_cast<float>(run.color.alpha)));
        formats.push_back(range);
    }
    return all;
}

double QtTextMeasurer::lineWidth(std::string_view text, const Font& font) const {
    return boundingBox(text, font, unbounded).width;
}

Size QtTextMeasurer::boundingBox(std::string_view text, const Font& font, double maxWidth) const {
    QTextLayout layout(qstring(text), qfont(font));
    return layOut(layout, maxWidth);
}

double QtTextMeasurer::lineHeight(const Font& font) const { return QFontMetricsF(qfont(font)).lineSpacing(); }

Size QtTextMeasurer::size(const StyledText& text) const { return boundingBox(text, unbounded); }

Size QtTextMeasurer::boundingBox(const StyledText& text, double maxWidth) const {
    if (text.empty()) return {};
    QList<QTextLayout::FormatRange> formats;
    // The first run's font is only the base; each run's own font comes from its format. Empty text
    // has already returned a zero size, so front() always has a run here.
    QTextLayout layout(layoutText(text, formats), qfont(text.runs().front().font));
    layout.setFormats(formats);
    return layOut(layout, maxWidth);
}

std::string QtTextMeasurer::wrappable(std::string_view text) const { return LineBreaks::wrapped(text); }

}  // namespace tabloom
