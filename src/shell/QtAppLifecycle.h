#pragma once

#include <QObject>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/desktop/AppLifecycle.h"

namespace tabloom {

class QtMainQueue;

// The application's lifecycle as Qt reports it: the window's activation
// drives the state, leaving the event loop posts willTerminate.
class QtAppLifecycle final : public QObject {
    Q_OBJECT
public:
    explicit QtAppLifecycle(QObject* parent = nullptr);

    std::shared_ptr<plat::AppLifecycle> lifecycle() const { return lifecycle_; }
    // After the event loop has ended: posts willTerminate, then keeps serving
    // the event loop until no WebSocket connection is left (the goodbye to
    // the gateway went out and its close was answered, or the connection
    // dropped), for at most `bound`.
    void terminateAndFlush(std::chrono::milliseconds bound);
    // The same once the display has gone and Qt's event loop must not run
    // again: only the work posted to `queue` is served. Within the bound of
    // an end already under way; work posted after the last connection has
    // gone is served once more.
    void terminateAndFlushWithoutDisplay(std::chrono::milliseconds bound, QtMainQueue& queue);

    static plat::AppLifecycle::State stateOf(Qt::ApplicationState state);

private:
    // Posts willTerminate once; gives when the end's time is up.
    std::chrono::steady_clock::time_point terminate(std::chrono::milliseconds bound);

    std::shared_ptr<plat::DrivenAppLifecycle> lifecycle_;
    std::optional<std::chrono::steady_clock::time_point> endBy_;
};

}  // namespace tabloom
