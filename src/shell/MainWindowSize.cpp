#include "shell/MainWindowSize.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "platform/Clock.h"

namespace tabloom {
namespace {

QSize whole(Size size) { return {static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height))}; }

using Geometry = std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)>;

// A round trip: what the X server holds now, after every request sent before.
Geometry geometryOf(xcb_connection_t* connection, std::uint32_t window) {
    if (!connection) return {nullptr, &std::free};
    return {xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free};
}

}  // namespace

MainWindowSize::MainWindowSize(QWindow& window) : QObject(&window), window_(window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    connection_ = x11 ? x11->connection() : nullptr;
    xWindow_ = connection_ ? static_cast<std::uint32_t>(window.winId()) : 0;
    const Geometry geometry = geometryOf(connection_, xWindow_);
    if (!geometry) {
        // Off X (the offscreen platform of tests and of the help) there is
        // no desktop to hold the window to: the least size alone applies.
        connection_ = nullptr;
        window.setMinimumSize(whole(MainWindowLimits::leastPoints));
        return;
    }
    root_ = geometry->root;
    given_ = {double(geometry->width), double(geometry->height)};
    qGuiApp->installNativeEventFilter(this);
    lookAgain_.setSingleShot(true);
    lookAgain_.setTimerType(Qt::PreciseTimer);
    connect(&lookAgain_, &QTimer::timeout, this, &MainWindowSize::holdToLimits);
    connect(&window, &QWindow::screenChanged, this, &MainWindowSize::watchScreen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &MainWindowSize::applyLimits);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &MainWindowSize::applyLimits);
    watchScreen(window.screen());
}

QSize MainWindowSize::drawnSize(QSize points) const {
    if (!connection_) return points.expandedTo(whole(MainWindowLimits::leastPoints));
    return points.expandedTo(whole(limits_.least)).boundedTo(whole(limits_.largest));
}

// The largest size follows the desktop (the X screen's root window, which
// spans every monitor), and the pixels of a point the screen.
void MainWindowSize::watchScreen(QScreen* screen) {
    disconnect(screenArea_);
    applyLimits();
    if (screen) screenArea_ = connect(screen, &QScreen::virtualGeometryChanged, this, &MainWindowSize::applyLimits);
}

// The size hints as points, and a size within them asked for at once: the
// X server takes it before anything else where no window manager stands
// between, so a window that starts larger than the screen is drawn at its
// size within the screen from its first frame.
void MainWindowSize::applyLimits() {
    const Geometry desktop = geometryOf(connection_, root_);
    if (!desktop) return;  // the display is going; the end follows
    limits_ = MainWindowLimits::of({double(desktop->width), double(desktop->height)}, window_.devicePixelRatio());
    window_.setMinimumSize(whole(limits_.least));
    window_.setMaximumSize(whole(limits_.largest));
    const QSize bounded = window_.size().expandedTo(window_.minimumSize()).boundedTo(window_.maximumSize());
    if (bounded != window_.size()) window_.resize(bounded);
    if (const Geometry now = geometryOf(connection_, xWindow_)) given_ = {double(now->width), double(now->height)};
    holdToLimits();
    emit limitsChanged();
}

bool MainWindowSize::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) return false;
    const auto* notify = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
    if (notify->window != xWindow_) return false;
    given_ = {double(notify->width), double(notify->height)};
    holdToLimits();
    return false;
}

// A size outside the limits is answered with a request for the nearest one
// within them when it is due; the window looks at its size again then,
// whether or not anything was heard meanwhile. In pixels, past the
// toolkit: the size it believes the window has may be one it asked for and
// never got.
void MainWindowSize::holdToLimits() {
    const double now = plat::Clock::system().uptime();
    auto decision = answer_.given(limits_.correction(given_), now);
    // The answer goes to the size the X server holds now: the events seen
    // so far may lag behind requests that replaced the size they name, and
    // an answer to one of those would land after them.
    if (decision.ask) {
        if (const Geometry held = geometryOf(connection_, xWindow_)) given_ = {double(held->width), double(held->height)};
        decision.ask = limits_.correction(given_);
        if (!decision.ask) decision = answer_.given(std::nullopt, now);
    }
    if (decision.ask) {
        const std::uint32_t size[] = {static_cast<std::uint32_t>(decision.ask->width),
                                      static_cast<std::uint32_t>(decision.ask->height)};
        xcb_configure_window(connection_, xWindow_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_flush(connection_);
    }
    if (decision.lookAgainAt) {
        lookAgain_.start(static_cast<int>(std::ceil((*decision.lookAgainAt - now) * 1000)));
    } else {
        lookAgain_.stop();
    }
}

}  // namespace tabloom
