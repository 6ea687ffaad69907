#pragma once

#include <QAbstractNativeEventFilter>
#include <QMetaObject>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "overlay/ManagerStates.h"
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
// WindowSizeAnswer says it is due, and never while the window manager holds
// the window in a state of its own (ManagerStates). Whatever size the window
// has meanwhile, its content is drawn at `drawnSize`. The X server is never
// held: a resize that lands between the look at the size and the answer to
// it is given back (see ask()).
class MainWindowSize final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Owned by `window`, on the X display named `display` ("" for $DISPLAY).
    MainWindowSize(QWindow& window, const std::string& display);
    ~MainWindowSize() override;

    // What a window of `points` shows its content at: that size within the limits.
    QSize drawnSize(QSize points) const;

    // The window's size is outside the limits and its first answer to it is yet to go.
    bool awaitsAnswer() const { return answer_.waitsForFirstAnswer(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // The limits or the window manager's states changed, or the window answered a size.
    void limitsChanged();

private:
    void watchScreen(QScreen* screen);
    void watchDesktop();
    // `message` is one of the X server's events.
    bool changesRoom(const void* message) const;
    bool isStateChange(const void* message) const;
    // Also keeps the desktop's size.
    Size room();
    void applyLimits();
    void holdToLimits();
    bool managerRuns() const;
    // Returns the sequence number of the look at the size, when `size` asks for one.
    std::uint32_t readStates(xcb_connection_t* on, bool size);
    void readStates() { readStates(connection_, false); }
    // What the X server holds now, from here heard on the answers' connection.
    std::uint32_t look();
    // Asks for `size`, the answer to the size the look `lookedAt` saw.
    void ask(Size size, std::uint32_t lookedAt);
    // Asks for `wanted` unless the window took another size than `answered` since.
    void giveBack(Size wanted, Size answered);
    void unwatch();
    void dropEvents();

    QWindow& window_;
    xcb_connection_t* connection_ = nullptr;
    // The answers' own connection: it hears each size the window takes
    // around an answer, every one of them (the toolkit's merges them).
    xcb_connection_t* answers_ = nullptr;
    std::uint32_t xWindow_ = 0;
    std::uint32_t root_ = 0;
    std::uint32_t workAreaAtom_ = 0;
    std::uint32_t frameExtentsAtom_ = 0;
    std::uint32_t statesAtom_ = 0;
    // The selection a window manager of this screen holds (ICCCM's WM_Sn).
    std::uint32_t managerAtom_ = 0;
    // ManagerStates::sizing, as atoms.
    std::vector<std::pair<std::uint32_t, std::string>> sizingAtoms_;
    ManagerStates states_;
    // A window manager ran at the last look.
    bool managerSeen_ = false;
    // The root window's size, in points.
    Size desktop_;
    // The X window's size as the X server last gave it, in pixels.
    Size given_;
    MainWindowLimits limits_;
    WindowSizeAnswer answer_;
    QTimer lookAgain_;
    QMetaObject::Connection screenArea_;
};

}  // namespace tabloom
