#include "shell/DisplayWatch.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>

#include "platform/desktop/DisplayCheck.h"

namespace tabloom {
namespace {

DisplayWatch* current = nullptr;

}  // namespace

DisplayWatch::DisplayWatch(std::function<void()> lost, QObject* parent) : QObject(parent), lost_(std::move(lost)) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    connection_ = x11 ? x11->connection() : nullptr;
    if (!connection_) return;
    current = this;
    previous_ = qInstallMessageHandler(&DisplayWatch::onMessage);
    // Readable on every event too; Qt's own reader takes those, this only looks.
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DisplayWatch::check);
}

DisplayWatch::~DisplayWatch() {
    if (!connection_) return;
    qInstallMessageHandler(previous_);
    current = nullptr;
}

void DisplayWatch::check() {
    if (!plat::x11ConnectionLost(connection_)) return;
    notifier_->setEnabled(false);
    lost_();
}

// Under load the plug-in often meets the broken connection first; it says
// so on the main thread just before it exits.
void DisplayWatch::onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    DisplayWatch* watch = current;
    if (watch && type == QtWarningMsg && message.startsWith("The X11 connection broke") &&
        QThread::currentThread() == watch->thread())
        watch->check();
    if (watch && watch->previous_) watch->previous_(type, context, message);
}

}  // namespace tabloom
