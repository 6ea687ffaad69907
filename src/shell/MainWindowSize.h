#pragma once

#include <QAbstractNativeEventFilter>
#include <QMetaObject>
#include <QObject>
#include <QSize>
#include <QTimer>

#include "overlay/WindowSizeAnswer.h"
#include "ui/common/MainWindowLimits.h"

class QScreen;
class QWindow;
struct xcb_connection_t;

namespace tabloom {

// Holds the main window to MainWindowLimits, whoever resizes it. A window
// manager gets the limits as size hints and keeps them in its own resize.
// Where nothing keeps them (no window manager, or one that ignores the
// hints), another program's resize lands as asked: the window answers a size
// outside them with a request for the nearest size within them, when
// WindowSizeAnswer says it is due. Whatever size the window has meanwhile,
// its content is drawn at `drawnSize`, within the limits.
class MainWindowSize final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Owned by `window`.
    explicit MainWindowSize(QWindow& window);

    // What a window of `points` shows its content at: that size within the limits.
    QSize drawnSize(QSize points) const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void limitsChanged();

private:
    void watchScreen(QScreen* screen);
    void watchDesktop();
    // `message` is one of the X server's events.
    bool changesRoom(const void* message) const;
    Size room() const;
    void applyLimits();
    void holdToLimits();

    QWindow& window_;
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
};

}  // namespace tabloom
