#pragma once

#include <QPointF>

class QQuickItem;

namespace tabloom::test {

// Presses of the mouse through the X server the tests' window is on, as a
// user's mouse makes them: they reach whatever the window draws at that spot.
// Each call returns once the X server has them; the window reads them when
// the test next serves its event loop.
struct XPointer {
    // Whether the window is on an X server and xdotool is there to press.
    static bool available();
    // A left click at `at`, in `item`'s own coordinates.
    static void click(const QQuickItem& item, QPointF at);
};

}  // namespace tabloom::test
