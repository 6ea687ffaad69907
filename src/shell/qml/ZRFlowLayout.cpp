/*
 * Lays out children through FlowArrangement during Qt Quick's polish pass. A change of spacing or
 * width, a child added or removed, or a child's implicit size or visibility changing only
 * schedules polish(). updatePolish then measures the visible children, sets this item's implicit
 * size and places each child. layingOut_ keeps the resizing done by the pass itself from
 * scheduling another one.
 */
#include "ZRFlowLayout.h"

#include "ui/common/FlowArrangement.h"

namespace tabloom {

ZRFlowLayout::ZRFlowLayout(QQuickItem* parent) : QQuickItem(parent) {}

void ZRFlowLayout::setSpacing(qreal spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    emit spacingChanged();
    polish();
}

// Each added child gets its own connections; on removal, every connection from that child to this
// item is dropped.
void ZRFlowLayout::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemChildAddedChange) {
        QQuickItem* child = data.item;
        connect(child, &QQuickItem::implicitWidthChanged, this, &ZRFlowLayout::childChanged);
        connect(child, &QQuickItem::implicitHeightChanged, this, &ZRFlowLayout::childChanged);
        connect(child, &QQuickItem::visibleChanged, this, &ZRFlowLayout::childChanged);
        polish();
    } else if (change == ItemChildRemovedChange) {
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void ZRFlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Only width changes the wrapping; a height change leaves the arrangement as it is.
    if (newGeometry.width() != oldGeometry.width()) polish();
}

void ZRFlowLayout::childChanged() {
    // Our own measuring resizes children; that is no reason to start again.
    if (!layingOut_) polish();
}

std::vector<QQuickItem*> ZRFlowLayout::placedChildren() const {
    std::vector<QQuickItem*> children;
    for (QQuickItem* child : childItems()) {
        // A Repeater sits among the items it makes but takes no place.
        if (child->isVisible() && !child->inherits("QQuickRepeater")) children.push_back(child);
    }
    return children;
}

void ZRFlowLayout::updatePolish() {
    const auto children = placedChildren();
    // Measuring callback: a nullopt width means the child's natural width, and a given width is
    // applied before reading implicitHeight so wrapping text reports its height at that width.
    const FlowArrangement flow(spacing_, children.size(), [&children](std::size_t i, std::optional<double> width) {
        QQuickItem* child = children[i];
        // A child's implicit height may follow its width (wrapping text).
        child->setWidth(width.value_or(child->implicitWidth()));
        return FlowSize{child->width(), child->implicitHeight()};
    });
    // The measuring and placing below resize children, and their size signals must not schedule
    // another polish.
    layingOut_ = true;
    // Implicit width is the unwrapped width (no limit); implicit height is the height at the
    // current width.
    setImplicitWidth(flow.sizeThatFits(std::nullopt).width);
    setImplicitHeight(flow.sizeThatFits(width()).height);
    // Placement starts at this item's origin and wraps at its current width.
    for (const FlowPlacement& placed : flow.place(0, 0, width())) {
        QQuickItem* child = children[placed.index];
        child->setPosition({placed.x, placed.y});
        child->setSize({placed.size.width, placed.size.height});
    }
    layingOut_ = false;
}

}  // namespace tabloom
