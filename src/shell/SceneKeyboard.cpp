/*
 * SceneKeyboard follows the scene window's focus changes and offers two key filters, takeFirst for
 * before the scene sees a key and takeUnhandled for after it ignored one. takeFirst walks the
 * focus chain for Ctrl+Tab, or for Tab inside a multi-line text field; takeUnhandled runs the
 * focused control's accessible press action for Space or Enter. Every change of active focus runs
 * showFocused, which scrolls each enclosing Flickable so the focused item plus its ring margin is
 * visible.
 */
#include "shell/SceneKeyboard.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

namespace tabloom {
namespace {

// Room kept around a control scrolled into view: its focus ring lies just outside it.
constexpr qreal ringRoom = 8;

// Scrolls `view` (a Flickable) along one axis so that [low, high], in the
// view's own coordinates, lies within its `extent`, the start first where
// the span is larger than the view.
void bringWithin(QQuickItem& view, const char* position, const char* origin, const char* content,
                 const char* startMargin, const char* endMargin, qreal low, qreal high, qreal extent) {
    const qreal now = view.property(position).toReal();
    qreal wanted = now;
    // Past the far edge: scroll forward just enough for the end to show.
    if (high > extent) wanted = now + (high - extent);
    // Before the start, or too big to fit, the start is aligned instead, overriding the step
    // above: extent 100 and span [20, 150] give now + 20.
    if (low < 0 || high - low > extent) wanted = now + low;
    // Scroll limits come from the Flickable's origin, content size and margins; most is never
    // below least, so content shorter than the view stays at its start.
    const qreal least = view.property(origin).toReal() - view.property(startMargin).toReal();
    const qreal most = std::max(least, view.property(origin).toReal() + view.property(content).toReal() +
                                           view.property(endMargin).toReal() - extent);
    wanted = std::clamp(wanted, least, most);
    if (wanted != now) view.setProperty(position, wanted);
}

bool isPressKey(const QKeyEvent& event) {
    const int key = event.key();
    // Only presses without Ctrl, Alt or Meta count (Shift is allowed), so combinations such as
    // Ctrl+Enter stay with the scene.
    return (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
           !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

}  // namespace

SceneKeyboard::SceneKeyboard(QQuickWindow& scene) : QObject(&scene), scene_(scene) {
    connect(&scene, &QQuickWindow::activeFocusItemChanged, this, &SceneKeyboard::showFocused);
}

bool SceneKeyboard::takeFirst(const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress || (event.key() != Qt::Key_Tab && event.key() != Qt::Key_Backtab)) return false;
    const bool forward = event.key() == Qt::Key_Tab && !(event.modifiers() & Qt::ShiftModifier);
    QQuickItem* focused = scene_.activeFocusItem();
    // A multi-line field (TextEdit, TextArea) would take Tab as text.
    const bool multiLine = focused && focused->inherits("QQuickTextEdit");
    // A plain Tab outside a multi-line field is left to the scene's own focus handling.
    if (!(event.modifiers() & Qt::ControlModifier) && !multiLine) return false;
    moveFocus(forward);
    return true;
}

bool SceneKeyboard::takeUnhandled(const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat() || !isPressKey(event)) return false;
    QQuickItem* focused = scene_.activeFocusItem();
    // The content item is the scene's root, not a control to press.
    if (!focused || focused == scene_.contentItem()) return false;
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(focused);
    QAccessibleActionInterface* actions = control ? control->actionInterface() : nullptr;
    const QString press = QAccessibleActionInterface::pressAction();
    // A control without an accessible press action leaves the key unhandled.
    if (!actions || !actions->actionNames().contains(press)) return false;
    actions->doAction(press);
    return true;
}

void SceneKeyboard::moveFocus(bool forward) {
    QQuickItem* from = scene_.activeFocusItem();
    // With nothing focused, the chain is walked from the scene's root.
    if (!from) from = scene_.contentItem();
    QQuickItem* next = from->nextItemInFocusChain(forward);
    // next equals from when the chain wraps back to the same item; focusing it again is skipped.
    if (next && next != from) next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void SceneKeyboard::showFocused() {
    QQuickItem* item = scene_.activeFocusItem();
    if (!item || item == scene_.contentItem()) return;
    // Every Flickable ancestor is scrolled, not just the nearest, with the item's rect mapped into
    // each view's own coordinates.
    for (QQuickItem* view = item->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable")) continue;
        const QRectF shown = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()))
                                 .adjusted(-ringRoom, -ringRoom, ringRoom, ringRoom);
        bringWithin(*view, "contentY", "originY", "contentHeight", "topMargin", "bottomMargin", shown.top(),
                    shown.bottom(), view->height());
        bringWithin(*view, "contentX", "originX", "contentWidth", "leftMargin", "rightMargin", shown.left(),
                    shown.right(), view->width());
    }
}

}  // namespace tabloom
