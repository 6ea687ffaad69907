#include "shell/QtAppLifecycle.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

namespace tabloom {

QtAppLifecycle::QtAppLifecycle(QObject* parent)
    : QObject(parent),
      lifecycle_(std::make_shared<plat::DrivenAppLifecycle>(stateOf(QGuiApplication::applicationState()))) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { lifecycle_->setState(stateOf(state)); });
}

plat::AppLifecycle::State QtAppLifecycle::stateOf(Qt::ApplicationState state) {
    switch (state) {
        case Qt::ApplicationActive: return plat::AppLifecycle::State::active;
        case Qt::ApplicationInactive: return plat::AppLifecycle::State::inactive;
        case Qt::ApplicationHidden:
        case Qt::ApplicationSuspended: return plat::AppLifecycle::State::background;
    }
    return plat::AppLifecycle::State::inactive;
}

void QtAppLifecycle::terminateAndFlush(std::chrono::milliseconds bound) {
    lifecycle_->terminate();
    QEventLoop loop;
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace tabloom
