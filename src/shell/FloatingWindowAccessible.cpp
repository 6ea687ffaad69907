/*
 * Gives screen readers an interface for the floating window. A factory, installed once, answers
 * only for FloatingWindow objects, and the interface reports the title as name and the shown text
 * as description, with no children.
 */
#include "shell/FloatingWindowAccessible.h"

#include <QGuiApplication>

#include "shell/FloatingWindow.h"

namespace tabloom {
namespace {

QAccessibleInterface* floatingWindowFactory(const QString& className, QObject* object) {
    // Any other class gets null, which leaves it to other factories.
    if (className != QLatin1String(FloatingWindow::staticMetaObject.className())) return nullptr;
    auto* window = qobject_cast<FloatingWindow*>(object);
    return window ? new FloatingWindowAccessible(*window) : nullptr;
}

}  // namespace

FloatingWindowAccessible::FloatingWindowAccessible(FloatingWindow& window)
    : QAccessibleObject(&window), window_(&window) {}

void FloatingWindowAccessible::install() {
    // The local static runs the lambda once, so every later install call registers nothing.
    static const bool installed = [] {
        QAccessible::installFactory(floatingWindowFactory);
        return true;
    }();
    (void)installed;
}

QWindow* FloatingWindowAccessible::window() const { return window_; }

QAccessibleInterface* FloatingWindowAccessible::parent() const { return QAccessible::queryAccessibleInterface(qApp); }

QAccessible::State FloatingWindowAccessible::state() const {
    QAccessible::State state;
    // QPointer turns a destroyed window into null, which reads as invisible.
    state.invisible = !window_ || !window_->isVisible();
    state.sizeable = true;
    state.movable = true;
    return state;
}

QRect FloatingWindowAccessible::rect() const { return window_ ? window_->geometry() : QRect(); }

QString FloatingWindowAccessible::text(QAccessible::Text kind) const {
    if (!window_) return {};
    switch (kind) {
        case QAccessible::Name: return window_->title();
        case QAccessible::Description: return window_->shownText();
        default: return {};
    }
}

}  // namespace tabloom
