/*
 * Paints the overlay described by an OverlayViewState with QPainter, and gives the text its labels
 * show as strings. Each label goes through SetLabel: its fonts shrunk to fit the width where the
 * label allows it, wrapped up to its line count, and the last shown line elided when text is left
 * over. paintOverlay fills the root background, then draws boxes and labels in a fixed order, each
 * later one over the earlier ones. labelLines returns the lines SetLabel would draw, and
 * overlayText joins the full strings of the drawn labels.
 */
#include "shell/OverlayPainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>

#include "overlay/OverlayViewState.h"
#include "overlay/ShrinkToFit.h"
#include "shell/QtTextMeasurer.h"

namespace tabloom {
namespace {

QColor qcolor(const Color& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha));
}

QRectF qrect(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

void paintBox(QPainter& painter, const BoxState& box) {
    // A hidden box, or one whose background alpha is zero or below, draws nothing and builds no
    // path.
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
    // Reached only for a value outside the three enumerators; such a label is laid out flush left.
    return Qt::AlignLeft;
}

// The label's text in the fonts it is drawn in: shrunk, where allowed, until
// the measure of the font Qt sets fits the width.
StyledText shrunkToWidth(const LabelState& label, const TextMeasurer& measurer) {
    StyledText text = label.content();
    // Only single-line labels with a minimum scale factor shrink; labels of several or unlimited
    // (0) lines keep their sizes and wrap instead.
    if (!label.minimumScaleFactor || label.numberOfLines != 1) return text;
    double size = 0;
    // shrinkScale works from the largest run size, and each candidate is applied to the whole
    // text, so runs of mixed sizes keep their ratios.
    for (const TextRun& run : text.runs()) size = std::max(size, run.font.size);
    const double scale = shrinkScale(label.frame.width, *label.minimumScaleFactor, size, [&](double candidate) {
        // A candidate of 1 measures the text as it stands, with no scaled copy.
        return measurer.size(candidate == 1 ? text : text.withFontsScaled(candidate)).width;
    });
    return scale == 1 ? text : text.withFontsScaled(scale);
}

// A label set as the platform sets one: text shrunk to the width where
// allowed, wrapped up to its line count, the last line cut with an ellipsis
// when the text goes on.
class SetLabel {
public:
    SetLabel(const LabelState& label, const TextMeasurer& measurer) : label_(label) {
        const double width = label.frame.width;
        const StyledText text = shrunkToWidth(label, measurer);
        // Fills formats_ with the runs' ranges, which the layout applies over the first run's
        // font; front() needs at least one run.
        all_ = QtTextMeasurer::layoutText(text, formats_);
        baseFont_ = QtTextMeasurer::qfont(text.runs().front().font);
        layout_.setText(all_);
        layout_.setFont(baseFont_);
        layout_.setFormats(formats_);
        QTextOption option(qalignment(label.alignment));
        // A single-line label never wraps, so an over-wide line stays whole and is elided later;
        // other labels break at words, or anywhere when one word is too wide.
        option.setWrapMode(label.numberOfLines == 1 ? QTextOption::ManualWrap
                                                    : QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_.setTextOption(option);

        // A line count of 0 means no limit; 1 << 20 only bounds the loop.
        const int maxLines = label.numberOfLines == 0 ? 1 << 20 : label.numberOfLines;
        layout_.beginLayout();
        for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
            // One line past maxLines is created only to learn whether text remains: with maxLines
            // 2, the third line makes lineCount 3 > 2, sets cut_, and gets zero columns so it
            // takes no text.
            if (layout_.lineCount() > maxLines) {
                cut_ = true;
                line.setNumColumns(0);
                break;
            }
            line.setLineWidth(width);
            line.setLeadingIncluded(true);
            line.setPosition({0, height_});
            // height_ ends as the stacked block's height, leading included.
            height_ += line.height();
        }
        layout_.endLayout();
        // Leaves out the probe line created past the limit.
        shown_ = std::min(layout_.lineCount(), maxLines);
        if (shown_ > 0) {
            const QTextLine last = layout_.lineAt(shown_ - 1);
            // The last line is also cut when it is wider than the frame (half a point allowed for
            // rounding), as an unwrapped single line can be, or when text follows it.
            if (last.naturalTextWidth() > width + 0.5 || last.textStart() + last.textLength() < all_.size()) cut_ = true;
        }
    }

    int lineCount() const { return shown_; }
    bool isCut(int line) const { return cut_ && line + 1 == shown_; }

    // What line `index` shows: its own text, or for the cut line the rest of
    // its paragraph elided, always ending in "…".
    QString lineText(int index) const {
        const QTextLine line = layout_.lineAt(index);
        if (!isCut(index)) {
            QString own = all_.mid(line.textStart(), line.textLength());
            // A line ending at a paragraph break carries the separator; it is dropped so only
            // visible text is returned.
            if (own.endsWith(QChar::LineSeparator)) own.chop(1);
            return own;
        }
        // The cut line takes the rest of its paragraph, up to the next separator or the end, so
        // the ellipsis stands for what would have wrapped away.
        const qsizetype end = all_.indexOf(QChar::LineSeparator, line.textStart());
        const QString paragraph = all_.mid(line.textStart(), end < 0 ? -1 : end - line.textStart());
        const QFontMetricsF metrics(cutFont(line));
        const QString elided = metrics.elidedText(paragraph, Qt::ElideRight, label_.frame.width);
        if (elided != paragraph) return elided;
        // The paragraph fits, the text after it does not: still say so.
        return metrics.elidedText(paragraph + QChar(0x2026), Qt::ElideRight, label_.frame.width);
    }

    // The lines, centred as a block on the frame; an overflowing block keeps
    // its centre too, so a tall font loses no glyph to the frame's edge.
    void draw(QPainter& painter) const {
        const Rect& frame = label_.frame;
        // With a frame 20 high and a block 30 high, top is frame.y − 5; the clip below grows to
        // the block so neither end line is lost.
        const double top = frame.y + (frame.height - height_) / 2;
        painter.save();
        painter.setClipRect(QRectF(frame.x, std::min(frame.y, top), frame.width, std::max(frame.height, height_)));
        for (int i = 0; i < shown_; ++i) {
            const QTextLine line = layout_.lineAt(i);
            if (!isCut(i)) {
                line.draw(&painter, QPointF(frame.x, top));
                continue;
            }
            // The QTextLine would show the unelided text, so the cut line is drawn as plain text
            // in a single font and colour.
            painter.setFont(cutFont(line));
            painter.setPen(cutColor(line));
            const QRectF lineRect(frame.x, top + line.y(), frame.width, line.height());
            painter.drawText(lineRect, static_cast<int>(qalignment(label_.alignment) | Qt::AlignVCenter), lineText(i));
        }
        painter.restore();
    }

private:
    // The cut line is drawn in the font and colour it starts in.
    const QTextLayout::FormatRange* rangeAt(const QTextLine& line) const {
        // Linear search for the range holding the line's first character; with none, the base font
        // and white are used.
        for (const auto& range : formats_)
            if (range.start <= line.textStart() && line.textStart() < range.start + range.length) return &range;
        return nullptr;
    }
    QFont cutFont(const QTextLine& line) const {
        const auto* range = rangeAt(line);
        return range ? range->format.font() : baseFont_;
    }
    QColor cutColor(const QTextLine& line) const {
        const auto* range = rangeAt(line);
        return range ? range->format.foreground().color() : QColor(Qt::white);
    }

    const LabelState& label_;
    QList<QTextLayout::FormatRange> formats_;
    QString all_;
    QFont baseFont_;
    QTextLayout layout_;
    double height_ = 0;
    int shown_ = 0;
    bool cut_ = false;
};

// Labels with no area or no text are skipped alike by painting, labelLines and overlayText.
bool isDrawn(const LabelState& label) {
    return !label.hidden && label.frame.width > 0 && label.frame.height > 0 && !label.content().string().empty();
}

void paintLabel(QPainter& painter, const LabelState& label, const TextMeasurer& measurer) {
    if (isDrawn(label)) SetLabel(label, measurer).draw(painter);
}

}  // namespace

// The lines as drawn, the cut one with its ellipsis; empty for a label that is not drawn.
QStringList labelLines(const LabelState& label, const TextMeasurer& measurer) {
    QStringList lines;
    if (!isDrawn(label)) return lines;
    const SetLabel set(label, measurer);
    for (int i = 0; i < set.lineCount(); ++i) lines.push_back(set.lineText(i));
    return lines;
}

QString overlayText(const OverlayViewState& s) {
    QStringList texts;
    // Drawn labels only, each as its whole string, not as shrunk, wrapped or cut.
    for (const LabelState* label : {&s.infoLabel, &s.mainLabel, &s.modeLabel, &s.stripLineLabels[0], &s.stripLineLabels[1],
                                    &s.stripTagLabel, &s.stripMessageLabel, &s.ddzTitleLabel, &s.ddzMainLabel})
        if (isDrawn(*label)) texts.push_back(QString::fromStdString(label->content().string()));
    return texts.join(QLatin1Char('\n'));
}

void paintOverlay(QPainter& painter, const OverlayViewState& s, const TextMeasurer& measurer) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The background goes down first; the calls after it paint in z-order, later ones covering
    // earlier ones.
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
