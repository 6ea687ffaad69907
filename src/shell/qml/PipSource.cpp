/*
 * A painted QML item that fills its bounds with one fixed dark green. Once complete, it hands the
 * shared RemoteHUD, if one exists, a view object that reports whether this item sits in a window.
 */
#include "PipSource.h"

#include <QPainter>
#include <QPointer>

#include "overlay/RemoteHUD.h"

namespace tabloom {
namespace {

class ItemSourceView final : public PipSourceView {
public:
    explicit ItemSourceView(QQuickItem* item) : item_(item) {}
    bool isInWindow() const override { return item_ && item_->window(); }

private:
    // QPointer turns null when the item is destroyed, so isInWindow answers false even if the HUD
    // still holds this view.
    QPointer<QQuickItem> item_;
};

}  // namespace

PipSource::PipSource(QQuickItem* parent) : QQuickPaintedItem(parent), view_(std::make_shared<ItemSourceView>(this)) {}

PipSource::~PipSource() = default;

void PipSource::paint(QPainter* painter) { painter->fillRect(boundingRect(), QColor::fromRgbF(0.05f, 0.24f, 0.18f)); }

void PipSource::componentComplete() {
    QQuickPaintedItem::componentComplete();
    if (auto hud = RemoteHUD::shared()) hud->configure(view_);
}

}  // namespace tabloom
