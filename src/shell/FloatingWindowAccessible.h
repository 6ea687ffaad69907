#pragma once

#include <QAccessibleObject>
#include <QPointer>

namespace tabloom {

class FloatingWindow;

// The floating window as a screen reader finds it: a window named by its
// title whose description is the text it shows (the advice, the guide or
// the failure), said anew as that text changes. It never takes the
// keyboard, so a reader reaches it by reviewing the desktop's windows.
class FloatingWindowAccessible final : public QAccessibleObject {
public:
    explicit FloatingWindowAccessible(FloatingWindow& window);

    // Makes the floating window's interface the one the bridge finds for it.
    static void install();

    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QAccessible::State state() const override;
    QRect rect() const override;
    QString text(QAccessible::Text kind) const override;

private:
    QPointer<FloatingWindow> window_;
};

}  // namespace tabloom
