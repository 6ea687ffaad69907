#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace tabloom {

class PipSourceView;

// The small view in the application's window that the floating window is
// made for: placed once by the root view, it binds the process's window
// controller when complete.
class PipSource : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit PipSource(QQuickItem* parent = nullptr);
    ~PipSource() override;

    void paint(QPainter* painter) override;
    void componentComplete() override;

private:
    std::shared_ptr<PipSourceView> view_;
};

}  // namespace tabloom
