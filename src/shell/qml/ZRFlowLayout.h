#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace tabloom {

// Places its visible children left to right in rows that wrap when the
// width runs out, each centred vertically in its row. Children are sized
// from their implicit sizes; one wider than the flow gets the flow's width.
class ZRFlowLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    explicit ZRFlowLayout(QQuickItem* parent = nullptr);

    qreal spacing() const { return spacing_; }
    void setSpacing(qreal spacing);

signals:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private:
    std::vector<QQuickItem*> placedChildren() const;
    void childChanged();

    qreal spacing_ = 0;
    bool layingOut_ = false;
};

}  // namespace tabloom
