#pragma once

#include <QAbstractNativeEventFilter>

#include "overlay/PipSizeLimits.h"

class QWindow;
struct xcb_connection_t;

namespace tabloom {

// Gives a window's size limits to the window manager, so that its own
// resize keeps them as the window's does: the least and largest size
// through Qt, the proportion, which Qt has no call for, in the same X hints
// (WM_NORMAL_HINTS). Qt writes those hints anew on every geometry change;
// each time the proportion is added back.
class WindowSizeHints final : public QAbstractNativeEventFilter {
public:
    explicit WindowSizeHints(QWindow& window);

    void apply(const PipSizeLimits& limits);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void addAspect();

    QWindow& window_;
    xcb_connection_t* connection_ = nullptr;
    int aspectWidth_ = 0;
    int aspectHeight_ = 0;
};

}  // namespace tabloom
