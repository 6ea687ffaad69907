// The application tabloom: one Qt Quick window whose screens read plain C++
// page models, on a main queue that runs inside Qt's event loop.
#include <QCommandLineParser>
#include <QDateTime>
#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <memory>

#include "platform/BroadcastLauncher.h"
#include "shared/BuildEnvironment.h"
#include "shell/FirstFrameCapture.h"
#include "shell/QtAppLifecycle.h"
#include "shell/QtMainQueue.h"
#include "shell/QuitOnSignal.h"
#include "shell/qml/PageModelAdapter.h"

namespace {

std::filesystem::path broadcastProgram(const QString& applicationPath) {
    const std::string configured = TABLOOM_BROADCAST_PROGRAM;
    if (!configured.empty()) return configured;
    return tabloom::plat::BroadcastLauncher::besideApplication(applicationPath.toStdString());
}

}  // namespace

int main(int argc, char** argv) {
    const qint64 startedAtMs = QDateTime::currentMSecsSinceEpoch();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("tabloom");
    QGuiApplication::setApplicationDisplayName(
        QString::fromStdString(tabloom::BuildEnvironment::string("CFBundleDisplayName")));
    // Chinese texts need a CJK face; symbols come from the Material icon font.
    QGuiApplication::setFont(QFont("Noto Sans CJK SC"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption screenshot("screenshot", "Write the first frame to FILE (PNG) and its named items to FILE.items, then quit.",
                                        "FILE");
    parser.addOption(screenshot);
    parser.process(app);

    tabloom::plat::setMainQueue(std::make_shared<tabloom::QtMainQueue>(&app));
    tabloom::PageModelAdapter::setLauncher(std::make_shared<tabloom::plat::BroadcastLauncher>(
        broadcastProgram(QGuiApplication::applicationFilePath()), std::vector<std::string>{}));

    new tabloom::QuitOnSignal(&app);
    auto* lifecycle = new tabloom::QtAppLifecycle(&app);
    const bool ready = tabloom::BuildEnvironment::isReady();

    int status = 1;
    {
        QQmlApplicationEngine engine;
        engine.addImportPath("qrc:/qt/qml");
        engine.load(QUrl("qrc:/qt/qml/Tabloom/Main.qml"));
        auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        if (!window) return 1;
        if (parser.isSet(screenshot)) new tabloom::FirstFrameCapture(window, parser.value(screenshot), startedAtMs);
        status = QGuiApplication::exec();
        // An unready build has no session and no hooks to tell.
        if (ready) lifecycle->terminateAndFlush(std::chrono::milliseconds(500));
    }
    // Nothing may post into the event loop once it is gone.
    tabloom::plat::setMainQueue(nullptr);
    tabloom::PageModelAdapter::setLauncher(nullptr);
    return status;
}
