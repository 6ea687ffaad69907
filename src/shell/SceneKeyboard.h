#pragma once

#include <QObject>

class QKeyEvent;
class QQuickItem;
class QQuickWindow;

namespace tabloom {

// What the keyboard does in the main window's scene beyond what its items
// handle themselves, the same for every skin:
// - Tab and Shift+Tab leave a multi-line field as they leave any other
//   control; Ctrl+Tab and Ctrl+Shift+Tab move on from any control, also
//   where Tab is text.
// - Space and Enter press the control that has the keyboard through the
//   same action a screen reader's press runs, so a control that a screen
//   reader can press the keyboard can press too.
// - The control that gets the keyboard is scrolled into view, with room for
//   its focus ring.
class SceneKeyboard final : public QObject {
public:
    explicit SceneKeyboard(QQuickWindow& scene);

    // Before the scene sees `event`: true when it was taken here.
    bool takeFirst(const QKeyEvent& event);
    // After the scene left `event` unhandled: true when it was taken here.
    bool takeUnhandled(const QKeyEvent& event);

private:
    void moveFocus(bool forward);
    void showFocused();

    QQuickWindow& scene_;
};

}  // namespace tabloom
