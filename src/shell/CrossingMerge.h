#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <string>

#include "platform/desktop/CrossingWatch.h"

class QWindow;

namespace tabloom {

// The pointer's crossings of a window, queued while the main thread was
// behind, are handled as the newest of them alone. Another program that
// resizes the window again and again under a still pointer makes it enter
// and leave each time, and the toolkit asks the X server about the pointer
// at each enter and wakes the scene's hover at each: thousands of them, one
// by one on a loaded machine, would keep the main thread from input, frames
// and the end for many seconds.
class CrossingMerge final : public QObject, public QAbstractNativeEventFilter {
public:
    // Owned by `window`; `display` names the display it is on.
    CrossingMerge(QWindow& window, const std::string& display);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    plat::CrossingWatch watch_;
};

}  // namespace tabloom
