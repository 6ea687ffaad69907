#pragma once

#include <QAccessibleObject>
#include <QPointer>

class QQuickWindow;

namespace tabloom {

class MainWindow;

// The main window as a screen reader finds it: a frame named by the
// window's title, active while the window is, placed where the window is,
// holding the controls of the scene it shows. The scene's own window is
// never shown, so it is no frame of its own (OffscreenQuickWindow); its
// items already name the window they are shown in as theirs.
class MainWindowAccessible final : public QAccessibleObject {
public:
    explicit MainWindowAccessible(MainWindow& window);

    // Makes the main window's interface the one the bridge finds for it.
    static void install();

    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessible::Role role() const override { return QAccessible::Window; }
    QAccessible::State state() const override;
    QRect rect() const override;
    QString text(QAccessible::Text kind) const override;

private:
    // The scene's own interface, asked for the items at its root.
    QAccessibleInterface* scene() const;

    QPointer<MainWindow> window_;
};

}  // namespace tabloom
