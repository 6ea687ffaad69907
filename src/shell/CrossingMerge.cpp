#include "shell/CrossingMerge.h"

#include <QGuiApplication>
#include <QWindow>

namespace tabloom {

CrossingMerge::CrossingMerge(QWindow& window, const std::string& display)
    : QObject(&window), watch_(display, static_cast<std::uint32_t>(window.winId())) {
    qGuiApp->installNativeEventFilter(this);
}

// A moot crossing goes no further: the toolkit never sees it.
bool CrossingMerge::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    return eventType == "xcb_generic_event_t" && watch_.moot(message);
}

}  // namespace tabloom
