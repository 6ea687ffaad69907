#pragma once

#include <QAbstractNativeEventFilter>
#include <QMetaObject>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <functional>

#include "overlay/WindowSizeAnswer.h"
#include "ui/common/MainWindowLimits.h"

class QQuickWindow;
class QScreen;
struct xcb_connection_t;

namespace tabloom {

// Holds the main window to MainWindowLimits, whoever resizes it. A window
// manager gets the limits as size hints and keeps them in its own resize.
// Where nothing keeps them (no window manager, or one that ignores the
// hints), another program's resize lands as asked: the window answers a size
// outside them with a request for the nearest size within them, when
// WindowSizeAnswer says it is due. Meanwhile it draws no frame and keeps its
// content laid out at its last size within them: the renderer sizes its
// buffers from the X window's own size, whatever the toolkit thinks it is.
// What was held is drawn once the window is back within the limits.
class MainWindowSize final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Owned by `window`.
    explicit MainWindowSize(QQuickWindow& window);

    // Runs `work`, which draws a frame of `window` (a grab), at once, or
    // once the window is back within its limits; never after `context` went.
    static void whenDrawable(QQuickWindow& window, QObject* context, std::function<void()> work);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // What was held has been drawn.
    void drawnAgain();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchScreen(QScreen* screen);
    void watchDesktop();
    // `message` is one of the X server's events.
    bool changesRoom(const void* message) const;
    Size room() const;
    void applyLimits();
    bool holdsPoints(QSize points) const;
    bool mayDraw() const;
    void holdToLimits();
    void drawHeldSoon();
    void drawHeld();

    QQuickWindow& window_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t xWindow_ = 0;
    std::uint32_t root_ = 0;
    std::uint32_t workAreaAtom_ = 0;
    std::uint32_t frameExtentsAtom_ = 0;
    // The X window's size as the X server last gave it, in pixels.
    Size given_;
    MainWindowLimits limits_;
    WindowSizeAnswer answer_;
    QTimer lookAgain_;
    QMetaObject::Connection screenArea_;
    // A frame or a grab waits for the window to come back within the limits.
    bool held_ = false;
    bool drawQueued_ = false;
};

}  // namespace tabloom
