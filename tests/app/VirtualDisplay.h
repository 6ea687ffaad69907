#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <chrono>
#include <functional>
#include <memory>

#include "shell/QtMainQueue.h"
#include "support/XvfbServer.h"

namespace tabloom::test {

// The program's one GUI application, on a virtual X server (Qt's offscreen
// platform when none starts), with the main queue running in its event loop.
inline QGuiApplication* application() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return app;
    static int argc = 1;
    static char name[] = "tabloom_app_tests";
    static char* argv[] = {name, nullptr};
    static XvfbServer server("1024x1024x24");
    if (server.display().empty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", QByteArray::fromStdString(server.display()));
    }
    // Kept to the end: tearing Qt down among the static destructors crashes.
    auto* app = new QGuiApplication(argc, argv);
    QGuiApplication::setFont(QFont("Noto Sans CJK SC"));
    plat::setMainQueue(std::make_shared<QtMainQueue>(app));
    return app;
}

// Serves the event loop until `done` holds or `limit` has passed.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace tabloom::test
