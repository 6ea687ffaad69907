#include "shell/QtTextMeasurer.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <cmath>

#include "overlay/StyledText.h"

namespace tabloom {
namespace {

QFont::Weight qtWeight(FontWeight weight) {
    switch (weight) {
        case FontWeight::regular: return QFont::Normal;
        case FontWeight::medium: return QFont::Medium;
        case FontWeight::semibold: return QFont::DemiBold;
        case FontWeight::bold: return QFont::Bold;
        case FontWeight::heavy: return QFont::Black;
    }
    return QFont::Normal;
}

QString textOf(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The formats of `formats` that fall into [start, start + length), counted from `start`.
QList<QTextLayout::FormatRange> clipped(const QList<QTextLayout::FormatRange>& formats, int start, int length) {
    QList<QTextLayout::FormatRange> inside;
    for (QTextLayout::FormatRange range : formats) {
        const int from = std::max(range.start, start);
        const int to = std::min(range.start + range.length, start + length);
        if (from >= to) continue;
        range.start = from - start;
        range.length = to - from;
        inside.append(range);
    }
    return inside;
}

// Sets each paragraph (one per line break of the text) at `maxWidth`.
Size setLayout(const QString& text, const QFont& base, const QList<QTextLayout::FormatRange>& formats, double maxWidth) {
    double width = 0;
    double height = 0;
    int start = 0;
    for (const QString& paragraph : text.split(QChar('\n'))) {
        const int length = static_cast<int>(paragraph.size());
        QTextLayout layout(paragraph, base);
        layout.setFormats(clipped(formats, start, length));
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            if (std::isfinite(maxWidth)) line.setLineWidth(maxWidth);
            width = std::max(width, line.naturalTextWidth());
            height += line.height();
        }
        layout.endLayout();
        start += length + 1;
    }
    return {std::ceil(width), std::ceil(height)};
}

}  // namespace

QFont QtTextMeasurer::qtFont(const Font& font) {
    QFont qt(font.monospaced ? "Noto Sans Mono CJK SC" : "Noto Sans CJK SC");
    qt.setPixelSize(std::max(1, static_cast<int>(std::lround(font.size))));
    qt.setWeight(qtWeight(font.weight));
    return qt;
}

double QtTextMeasurer::lineWidth(std::string_view text, const Font& font) const {
    return QFontMetricsF(qtFont(font)).horizontalAdvance(textOf(text));
}

Size QtTextMeasurer::boundingBox(std::string_view text, const Font& font, double maxWidth) const {
    return setLayout(textOf(text), qtFont(font), {}, maxWidth);
}

double QtTextMeasurer::lineHeight(const Font& font) const { return QFontMetricsF(qtFont(font)).height(); }

Size QtTextMeasurer::size(const StyledText& text) const { return boundingBox(text, unbounded); }

Size QtTextMeasurer::boundingBox(const StyledText& text, double maxWidth) const {
    if (text.runs().empty()) return {};
    QString whole;
    QList<QTextLayout::FormatRange> formats;
    for (const TextRun& run : text.runs()) {
        const QString piece = textOf(run.text);
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(whole.size());
        range.length = static_cast<int>(piece.size());
        range.format.setFont(qtFont(run.font));
        formats.append(range);
        whole += piece;
    }
    return setLayout(whole, qtFont(text.runs().front().font), formats, maxWidth);
}

}  // namespace tabloom
