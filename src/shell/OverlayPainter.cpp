#include "shell/OverlayPainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>

#include "overlay/OverlayViewState.h"
#include "shell/QtTextMeasurer.h"

namespace tabloom {
namespace {

QColor qcolor(const Color& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha));
}

QRectF qrect(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

void paintBox(QPainter& painter, const BoxState& box) {
    if (box.hidden || box.background.alpha <= 0) return;
    QPainterPath path;
    path.addRoundedRect(qrect(box.frame), box.cornerRadius, box.cornerRadius);
    painter.fillPath(path, qcolor(box.background));
}

Qt::Alignment qalignment(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::left: return Qt::AlignLeft;
        case TextAlignment::center: return Qt::AlignHCenter;
        case TextAlignment::right: return Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

// A label as the platform draws one: text shrunk to the width where allowed,
// wrapped up to its line count, the last line cut with an ellipsis when the
// text goes on, and the block centred vertically in the frame.
void paintLabel(QPainter& painter, const LabelState& label, const TextMeasurer& measurer) {
    if (label.hidden || label.frame.width <= 0 || label.frame.height <= 0) return;
    StyledText text = label.content();
    if (text.empty() || text.string().empty()) return;
    const double width = label.frame.width;
    if (label.minimumScaleFactor && label.numberOfLines == 1) {
        const double natural = measurer.size(text).width;
        if (natural > width) text = text.withFontsScaled(std::max(*label.minimumScaleFactor, width / natural));
    }

    QList<QTextLayout::FormatRange> formats;
    const QString all = QtTextMeasurer::layoutText(text, formats);
    const QFont baseFont = QtTextMeasurer::qfont(text.runs().front().font);
    QTextLayout layout(all, baseFont);
    layout.setFormats(formats);
    QTextOption option(qalignment(label.alignment));
    option.setWrapMode(label.numberOfLines == 1 ? QTextOption::ManualWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);

    const int maxLines = label.numberOfLines == 0 ? 1 << 20 : label.numberOfLines;
    double height = 0;
    bool cut = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (layout.lineCount() > maxLines) {
            cut = true;
            line.setNumColumns(0);
            break;
        }
        line.setLineWidth(width);
        line.setLeadingIncluded(true);
        line.setPosition({0, height});
        height += line.height();
    }
    layout.endLayout();
    if (layout.lineCount() > 0) {
        QTextLine last = layout.lineAt(std::min(layout.lineCount(), maxLines) - 1);
        if (last.naturalTextWidth() > width + 0.5 || last.textStart() + last.textLength() < all.size()) cut = true;
    }
    height = std::min(height, label.frame.height);
    const double top = label.frame.y + (label.frame.height - height) / 2;

    painter.save();
    painter.setClipRect(qrect(label.frame));
    const int shown = std::min(layout.lineCount(), maxLines);
    for (int i = 0; i < shown; ++i) {
        QTextLine line = layout.lineAt(i);
        if (i + 1 < shown || !cut) {
            line.draw(&painter, QPointF(label.frame.x, top));
            continue;
        }
        // The cut line: its own text, elided in the font and colour it starts in.
        const QString rest = all.mid(line.textStart());
        QFont font = baseFont;
        QColor color = Qt::white;
        for (const auto& range : formats)
            if (range.start <= line.textStart() && line.textStart() < range.start + range.length) {
                font = range.format.font();
                color = range.format.foreground().color();
            }
        QFontMetricsF metrics(font);
        const QString elided = metrics.elidedText(rest, Qt::ElideRight, width);
        painter.setFont(font);
        painter.setPen(color);
        const QRectF lineRect(label.frame.x, top + line.y(), width, line.height());
        painter.drawText(lineRect, static_cast<int>(qalignment(label.alignment) | Qt::AlignVCenter), elided);
    }
    painter.restore();
}

}  // namespace

void paintOverlay(QPainter& painter, const OverlayViewState& s, const TextMeasurer& measurer) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(QRectF(0, 0, s.bounds.width, s.bounds.height), qcolor(s.rootBackground));
    paintBox(painter, s.dot);
    paintLabel(painter, s.infoLabel, measurer);
    paintBox(painter, s.advicePill);
    paintLabel(painter, s.mainLabel, measurer);
    paintLabel(painter, s.modeLabel, measurer);
    paintBox(painter, s.stripBar);
    for (const LabelState& label : s.stripLineLabels) paintLabel(painter, label, measurer);
    paintLabel(painter, s.stripTagLabel, measurer);
    paintLabel(painter, s.stripMessageLabel, measurer);
    paintLabel(painter, s.ddzTitleLabel, measurer);
    paintBox(painter, s.ddzBody);
    paintLabel(painter, s.ddzMainLabel, measurer);
}

}  // namespace tabloom
