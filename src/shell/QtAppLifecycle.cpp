/*
 * Feeds Qt's application state into a DrivenAppLifecycle that the rest of the program observes,
 * and runs the program's last phase. terminate fixes a single deadline and calls the lifecycle's
 * terminate once. terminateAndFlush then keeps Qt's event loop running until no WebSocket
 * connection is left or the deadline passes. terminateAndFlushWithoutDisplay waits for the same
 * condition by polling the main queue, for when Qt's loop may not run again.
 */
#include "shell/QtAppLifecycle.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <thread>

#include "platform/net/ConnectionCount.h"
#include "shell/QtMainQueue.h"

namespace tabloom {

QtAppLifecycle::QtAppLifecycle(QObject* parent)
    : QObject(parent),
      lifecycle_(std::make_shared<plat::DrivenAppLifecycle>(stateOf(QGuiApplication::applicationState()))) {
    // With this as the connection's context, state changes stop reaching lifecycle_ once this
    // object is destroyed.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { lifecycle_->setState(stateOf(state)); });
}

// Hidden and suspended both count as background; a value outside the switch falls through to
// inactive.
plat::AppLifecycle::State QtAppLifecycle::stateOf(Qt::ApplicationState state) {
    switch (state) {
        case Qt::ApplicationActive: return plat::AppLifecycle::State::active;
        case Qt::ApplicationInactive: return plat::AppLifecycle::State::inactive;
        case Qt::ApplicationHidden:
        case Qt::ApplicationSuspended: return plat::AppLifecycle::State::background;
    }
    return plat::AppLifecycle::State::inactive;
}

// Only the first call sets the deadline and terminates. For example, bound 500 ms at t=0 gives
// 500, and a later call at t=300 still gets 500.
std::chrono::steady_clock::time_point QtAppLifecycle::terminate(std::chrono::milliseconds bound) {
    if (!endBy_) {
        endBy_ = std::chrono::steady_clock::now() + bound;
        lifecycle_->terminate();
    }
    return *endBy_;
}

void QtAppLifecycle::terminateAndFlush(std::chrono::milliseconds bound) {
    const auto endBy = terminate(bound);
    QEventLoop loop;
    // Rounded up, so the timer never quits before endBy: 499.3 ms left gives a 500 ms timer.
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(endBy - std::chrono::steady_clock::now()), &loop,
                       &QEventLoop::quit);
    // Queued, so what the observers posted before is served first.
    const plat::ObserverToken goodbyesDone = plat::ConnectionCount::webSockets().whenNone(
        [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    // Returns on whichever comes first: the timer or the last connection's close.
    loop.exec();
}

void QtAppLifecycle::terminateAndFlushWithoutDisplay(std::chrono::milliseconds bound, QtMainQueue& queue) {
    using namespace std::chrono_literals;
    const auto endBy = terminate(bound);
    // No event loop wakes this thread: work from other threads is looked for often.
    while (std::chrono::steady_clock::now() < endBy && plat::ConnectionCount::webSockets().count() > 0) {
        queue.runPosted();
        std::this_thread::sleep_for(2ms);
    }
    // One last pass serves work posted after the last connection went or the time ran out.
    queue.runPosted();
}

}  // namespace tabloom
