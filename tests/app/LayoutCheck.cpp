#include "app/LayoutCheck.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>

#include "app/WrappedLines.h"

namespace tabloom::test {
namespace {

// A drawing over 1 px may blend into the border of what holds it.
constexpr qreal slack = 1.0;

// The QML type an item was made from ("ZRCard" for "ZRCard_QMLTYPE_12").
QString typeName(const QQuickItem* item) {
    QString name = QString::fromLatin1(item->metaObject()->className());
    const int cut = name.indexOf("_QML");
    return cut < 0 ? name : name.left(cut);
}

// The boxes whose content must stay inside them.
bool isCard(const QQuickItem* item) {
    static const QStringList cards{"CardBox",     "ZRCard",  "ZRHeroCard", "ZRListGroup", "ZRBanner", "Banner",
                                   "HomeHeader",  "GameTile", "GameRow",   "QVFormGroup", "QVHero",   "QQuickPopupItem",
                                   "ZRSquidSheetFrame", "ZRDisplayProfileExampleSheet"};
    return cards.contains(typeName(item));
}

// Effects draw past their item by design (shadows, glows, a page's glow).
bool isEffect(const QQuickItem* item) {
    const QString type = typeName(item);
    return type.contains("Shadow") || type.contains("Glow") || type.contains("Blur") || type.contains("ShaderEffect") ||
           type == "ZRPageBackground";
}

QString describe(const QQuickItem* item) {
    QString name;
    for (const QQuickItem* up = item; up && name.isEmpty(); up = up->parentItem()) name = up->objectName();
    const QVariant text = item->property("text");
    QString shown = text.typeId() == QMetaType::QString ? text.toString().left(40) : QString();
    return QString("%1 (%2 in %3)%4")
        .arg(typeName(item), item->objectName().isEmpty() ? "-" : item->objectName(), name.isEmpty() ? "-" : name,
             shown.isEmpty() ? QString() : " \"" + shown + "\"");
}

QString rectText(const QRectF& r) {
    return QString("[%1,%2 %3x%4]").arg(r.x(), 0, 'f', 1).arg(r.y(), 0, 'f', 1).arg(r.width(), 0, 'f', 1).arg(r.height(), 0, 'f', 1);
}

bool inside(const QRectF& inner, const QRectF& outer) {
    return inner.left() >= outer.left() - slack && inner.right() <= outer.right() + slack &&
           inner.top() >= outer.top() - slack && inner.bottom() <= outer.bottom() + slack;
}

// An empty item that a row lays out to take what the others leave.
bool isSpacer(const QQuickItem* item) { return typeName(item) == "QQuickItem" && item->childItems().isEmpty(); }

// The width a row of a layout has left over beside its laid-out items.
qreal spareWidth(const QQuickItem* row) {
    qreal used = 0;
    int shown = 0;
    for (const QQuickItem* child : row->childItems()) {
        if (!child->isVisible()) continue;
        ++shown;
        if (!isSpacer(child)) used += child->width();
    }
    return row->width() - used - std::max(0, shown - 1) * row->property("spacing").toReal();
}

// A text cut short beside room it could have taken.
void checkElided(const QQuickItem* item, QStringList& faults) {
    const QQuickItem* row = item->parentItem();
    if (!item->property("truncated").toBool() || !row || typeName(row) != "QQuickRowLayout") return;
    const qreal spare = spareWidth(row);
    if (spare > slack) faults << QString("text cut with %1 px left in its row: ").arg(spare) + describe(item);
}

// A wrapped line of a flow that begins with a blank.
void checkFlowLine(const QQuickItem* item, QStringList& faults) {
    const QQuickItem* flow = item->parentItem();
    if (!flow || !flow->inherits("QQuickFlow") || item->x() > slack || item->y() <= slack) return;
    if (item->property("text").toString().startsWith(' ')) faults << "a line begins with a blank: " + describe(item);
}

// A wrapping text re-laid out as the window lays it: no line holds a single
// Han character and no line starts where the line-break rule holds.
void checkLines(const QQuickItem* item, QStringList& faults) {
    const std::vector<TextLine> lines = wrappedLines(item);
    QStringList shown;
    for (const TextLine& line : lines) shown << line.text;
    const QString where = ": " + describe(item) + " as \"" + shown.join(" | ") + "\"";
    if (item->property("lineCount").toInt() != static_cast<int>(lines.size())) {
        faults << QString("text laid out in %1 lines, re-laid in %2").arg(item->property("lineCount").toInt()).arg(lines.size()) + where;
        return;
    }
    const QStringList split = splitWords(lines);
    if (!split.isEmpty()) faults << split.join("; ") + where;
}

// An entry wider than its field must stay inside it.
void checkInput(const QQuickItem* item, QStringList& faults) {
    if (typeName(item) != "QQuickTextInput" || item->clip()) return;
    const qreal contentWidth = item->property("contentWidth").toReal();
    if (contentWidth > item->width() + slack)
        faults << QString("entry drawn past its field (%1 > %2): ").arg(contentWidth).arg(item->width()) + describe(item);
}

bool isIcon(const QQuickItem* item) {
    const QString type = typeName(item);
    return type == "Icon" || type == "ZRIcon";
}

// The text an icon in a row stands for: a text beside it, or the first
// text of a column beside it.
const QQuickItem* textBeside(const QQuickItem* icon) {
    const QQuickItem* row = icon->parentItem();
    if (!row || !(row->inherits("QQuickRowLayout") || row->inherits("QQuickRow"))) return nullptr;
    for (const QQuickItem* sibling : row->childItems()) {
        if (sibling == icon || !sibling->isVisible() || isIcon(sibling)) continue;
        if (typeName(sibling) == "QQuickText") return sibling;
        const bool column = sibling->inherits("QQuickColumnLayout") || sibling->inherits("QQuickColumn");
        for (const QQuickItem* inner : column ? sibling->childItems() : QList<QQuickItem*>()) {
            if (!inner->isVisible()) continue;
            return typeName(inner) == "QQuickText" ? inner : nullptr;
        }
        return nullptr;
    }
    return nullptr;
}

// Where a text draws the middle of its first line, in the window.
qreal firstLineMiddle(const QQuickItem* text) {
    const qreal contentHeight = text->property("contentHeight").toReal();
    const qreal line = contentHeight / std::max(1, text->property("lineCount").toInt());
    const int align = text->property("verticalAlignment").toInt();
    const qreal box = text->height() - text->property("topPadding").toReal() - text->property("bottomPadding").toReal();
    const qreal top = text->property("topPadding").toReal() +
                      (align == Qt::AlignVCenter ? (box - contentHeight) / 2 : align == Qt::AlignBottom ? box - contentHeight : 0);
    return text->mapToScene(QPointF(0, top + line / 2)).y();
}

// A row of a symbol and one text alone: a label, whatever its alignment.
bool isLabel(const QQuickItem* icon, const QQuickItem* text) {
    const QList<QQuickItem*> children = icon->parentItem()->childItems();
    return text->parentItem() == icon->parentItem() &&
           std::count_if(children.begin(), children.end(), [](const QQuickItem* c) { return c->isVisible(); }) == 2;
}

// A symbol that a row aligns to the top of its text, or the symbol of a
// label, sits on the middle of the text's first line (one centred on a
// title and its detail is left alone).
void checkIcon(const QQuickItem* item, QStringList& faults) {
    if (!isIcon(item)) return;
    const QQuickItem* text = textBeside(item);
    if (!text || text->property("text").toString().isEmpty()) return;
    const qreal topsApart = item->mapToScene(QPointF(0, 0)).y() - text->mapToScene(QPointF(0, 0)).y();
    if (std::abs(topsApart) > 1.5 && !isLabel(item, text)) return;
    const qreal off = firstLineMiddle(item) - firstLineMiddle(text);
    if (std::abs(off) > 2)
        faults << QString("icon %1 px off its text's first line: ").arg(off, 0, 'f', 1) + describe(item) + " beside " +
                      describe(text);
}

void checkText(const QQuickItem* item, QStringList& faults) {
    checkIcon(item, faults);
    checkInput(item, faults);
    if (typeName(item) != "QQuickText") return;
    checkFlowLine(item, faults);
    const QString text = item->property("text").toString();
    if (text.isEmpty()) return;
    const int wrap = item->property("wrapMode").toInt();
    // Text.ElideNone is the last of the elide modes.
    const bool elides = item->property("elide").toInt() != 3;
    const qreal contentWidth = item->property("contentWidth").toReal();
    const qreal contentHeight = item->property("contentHeight").toReal();
    if (wrap != 0) {
        if (item->property("truncated").toBool()) faults << "wrapping text cut: " + describe(item);
        else if (contentHeight > item->height() + slack)
            faults << QString("wrapping text taller than its box (%1 > %2): ").arg(contentHeight).arg(item->height()) +
                          describe(item);
        else if (contentWidth > item->width() + slack)
            faults << QString("wrapping text wider than its box (%1 > %2): ").arg(contentWidth).arg(item->width()) +
                          describe(item);
        else checkLines(item, faults);
    } else if (!elides && contentWidth > item->width() + slack) {
        faults << QString("text wider than its box (%1 > %2): ").arg(contentWidth).arg(item->width()) + describe(item);
    } else if (elides) {
        checkElided(item, faults);
    }
}

void walk(const QQuickItem* item, const QQuickItem* card, qreal windowWidth, QStringList& faults) {
    if (!item->isVisible() || item->opacity() < 0.05 || isEffect(item)) return;
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const bool drawn = item->width() > 0 && item->height() > 0;
    if (drawn) {
        if (rect.left() < -slack || rect.right() > windowWidth + slack)
            faults << "leaves the window " + rectText(rect) + ": " + describe(item);
        else if (card && !inside(rect, card->mapRectToScene(QRectF(0, 0, card->width(), card->height()))))
            faults << "leaves its " + typeName(card) + " " + rectText(rect) + ": " + describe(item);
        checkText(item, faults);
    }
    // What scrolls may leave its card downwards: only a card inside it holds it again.
    const QString type = typeName(item);
    const bool scrolls = type == "QQuickFlickable" || type == "QQuickListView";
    const QQuickItem* holder = scrolls ? nullptr : drawn && isCard(item) ? item : card;
    for (const QQuickItem* child : item->childItems()) walk(child, holder, windowWidth, faults);
}

void walkWide(const QQuickItem* item, qreal windowWidth, qreal left, qreal right, QStringList& faults) {
    if (!item->isVisible() || item->opacity() < 0.05 || isEffect(item)) return;
    // A scroll bar sits at the edge of the page it scrolls.
    if (typeName(item).contains("ScrollBar")) return;
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const bool fills = rect.left() <= slack && rect.right() >= windowWidth - slack;
    if (item->width() > 0 && item->height() > 0 && !fills && (rect.left() < left - slack || rect.right() > right + slack))
        faults << "outside the column " + rectText(rect) + ": " + describe(item);
    for (const QQuickItem* child : item->childItems()) walkWide(child, windowWidth, left, right, faults);
}

}  // namespace

QStringList wideLayoutFaults(QQuickWindow* window, qreal column) {
    QStringList faults;
    if (!window) return {"no window"};
    const qreal width = window->width();
    const qreal left = (width - column) / 2;
    walkWide(window->contentItem(), width, left, left + column, faults);
    const QImage image = window->grabWindow();
    const QColor bare = window->color();
    for (const int x : {0, image.width() - 1}) {
        int bareRows = 0;
        for (int y = 0; y < image.height(); ++y) bareRows += image.pixelColor(x, y).rgb() == bare.rgb();
        if (bareRows > 0)
            faults << QString("no background at x=%1 in %2 of %3 rows").arg(x).arg(bareRows).arg(image.height());
    }
    faults.removeDuplicates();
    return faults;
}

QStringList layoutFaults(QQuickWindow* window) {
    QStringList faults;
    if (!window) return {"no window"};
    walk(window->contentItem(), nullptr, window->width(), faults);
    faults.removeDuplicates();
    return faults;
}

}  // namespace tabloom::test
