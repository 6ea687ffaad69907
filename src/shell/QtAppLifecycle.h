#pragma once

#include <QObject>
#include <chrono>
#include <memory>

#include "platform/AppLifecycle.h"

namespace tabloom {

// The application's lifecycle as Qt reports it: the window's activation
// drives the state, leaving the event loop posts willTerminate.
class QtAppLifecycle final : public QObject {
    Q_OBJECT
public:
    explicit QtAppLifecycle(QObject* parent = nullptr);

    std::shared_ptr<plat::AppLifecycle> lifecycle() const { return lifecycle_; }
    // After the event loop has ended: posts willTerminate, then keeps serving
    // the event loop for at most `bound`, so that what the observers queued
    // (the goodbye to the gateway) can still go out.
    void terminateAndFlush(std::chrono::milliseconds bound);

    static plat::AppLifecycle::State stateOf(Qt::ApplicationState state);

private:
    std::shared_ptr<plat::DrivenAppLifecycle> lifecycle_;
};

}  // namespace tabloom
