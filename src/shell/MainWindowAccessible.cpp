/*
 * Gives screen readers an interface for MainWindow in place of Qt's default one. A factory
 * registered once answers only for MainWindow objects. The interface takes its name, geometry and
 * state from the QWindow, and hands every question about children to the offscreen scene's
 * interface. Because window_ is a QPointer, every method answers empty (no children, invisible, no
 * name) once the window is gone.
 */
#include "shell/MainWindowAccessible.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include "shell/MainWindow.h"

namespace tabloom {
namespace {

// Other classes get nullptr, so Qt goes on to its other factories.
QAccessibleInterface* mainWindowFactory(const QString& className, QObject* object) {
    if (className != QLatin1String(MainWindow::staticMetaObject.className())) return nullptr;
    auto* window = qobject_cast<MainWindow*>(object);
    return window ? new MainWindowAccessible(*window) : nullptr;
}

}  // namespace

MainWindowAccessible::MainWindowAccessible(MainWindow& window) : QAccessibleObject(&window), window_(&window) {
    // The window is the connection's context, so the notice ends with the window.
    QObject::connect(&window, &QWindow::windowTitleChanged, &window, [shown = &window] {
        QAccessibleEvent renamed(shown, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    });
}

void MainWindowAccessible::install() {
    // A function-local static is initialised once, so each MainWindow's constructor may call
    // install without adding the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(mainWindowFactory);
        return true;
    }();
    (void)installed;
}

QWindow* MainWindowAccessible::window() const { return window_; }

QAccessibleInterface* MainWindowAccessible::parent() const { return QAccessible::queryAccessibleInterface(qApp); }

QAccessibleInterface* MainWindowAccessible::scene() const {
    return window_ ? QAccessible::queryAccessibleInterface(&window_->scene()) : nullptr;
}

// The scene's root items are this frame's children, with the same indices.
QAccessibleInterface* MainWindowAccessible::child(int index) const {
    QAccessibleInterface* root = scene();
    return root ? root->child(index) : nullptr;
}

int MainWindowAccessible::childCount() const {
    QAccessibleInterface* root = scene();
    return root ? root->childCount() : 0;
}

int MainWindowAccessible::indexOfChild(const QAccessibleInterface* child) const {
    QAccessibleInterface* root = scene();
    return root ? root->indexOfChild(child) : -1;
}

// The scene's items are placed on the screen where the window shows them.
QAccessibleInterface* MainWindowAccessible::childAt(int x, int y) const {
    QAccessibleInterface* root = scene();
    return root ? root->childAt(x, y) : nullptr;
}

QAccessibleInterface* MainWindowAccessible::focusChild() const {
    QObject* focused = window_ ? window_->focusObject() : nullptr;
    QAccessibleInterface* item = focused ? QAccessible::queryAccessibleInterface(focused) : nullptr;
    // A focus object whose interface is this frame means no item has focus.
    if (!item || item == this) return nullptr;
    QAccessibleInterface* inner = item->focusChild();
    // One level deeper when the focused item has a focused part of its own.
    return inner ? inner : item;
}

QAccessible::State MainWindowAccessible::state() const {
    QAccessible::State state;
    if (!window_) {
        state.invisible = true;
        return state;
    }
    state.active = QGuiApplication::focusWindow() == window_;
    state.invisible = !window_->isVisible();
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    state.sizeable = window_->minimumSize() != window_->maximumSize();
    return state;
}

QRect MainWindowAccessible::rect() const { return window_ ? window_->geometry() : QRect(); }

QString MainWindowAccessible::text(QAccessible::Text kind) const {
    // Only the name is given, and it is the title.
    return window_ && kind == QAccessible::Name ? window_->title() : QString();
}

}  // namespace tabloom
