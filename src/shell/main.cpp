// The application tabloom: one Qt Quick window whose screens read plain C++
// page models, on a main queue that runs inside Qt's event loop, over the
// process's one session model.
#include <QCommandLineParser>
#include <QDateTime>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <memory>

#include "core/AppSettings.h"
#include "core/DiagFile.h"
#include "overlay/RemoteHUD.h"
#include "platform/BroadcastLauncher.h"
#include "platform/Defaults.h"
#include "platform/ProcessArguments.h"
#include "session/AppModel.h"
#include "shared/LoopbackProtocol.h"
#include "shared/BuildEnvironment.h"
#include "shell/AppSession.h"
#include "shell/FirstFrameCapture.h"
#include "shell/QtAppLifecycle.h"
#include "shell/QtMainQueue.h"
#include "shell/QtPipPlatform.h"
#include "shell/QtTextMeasurer.h"
#include "shell/QuitOnSignal.h"
#include "shell/ScreenProbe.h"
#include "shell/qml/PageModelAdapter.h"

namespace {

std::filesystem::path broadcastProgram(const QString& applicationPath) {
    const std::string configured = TABLOOM_BROADCAST_PROGRAM;
    if (!configured.empty()) return configured;
    return tabloom::plat::BroadcastLauncher::besideApplication(applicationPath.toStdString());
}

// The command line as Qt sees it: without the launch options and their
// values, which the session model reads from the process's own command line.
// Qt would refuse them, and take "--platform" for its display plug-in.
class QtArguments {
public:
    QtArguments(int argc, char** argv)
        : store_(tabloom::plat::withoutValuedFlags({argv, argv + argc}, tabloom::AppSettings::launchFlags())) {
        for (auto& argument : store_) pointers_.push_back(argument.data());
        pointers_.push_back(nullptr);
        count_ = static_cast<int>(store_.size());
    }
    int& count() { return count_; }
    char** values() { return pointers_.data(); }

private:
    std::vector<std::string> store_;
    std::vector<char*> pointers_;
    int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace tabloom;
    const qint64 startedAtMs = QDateTime::currentMSecsSinceEpoch();
    // Qt keeps the count and the values for the application's life.
    QtArguments qtArguments(argc, argv);
    QGuiApplication app(qtArguments.count(), qtArguments.values());
    QGuiApplication::setApplicationName("tabloom");
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(BuildEnvironment::string("CFBundleDisplayName")));
    // Chinese texts need a CJK face; symbols come from the Material icon font.
    QGuiApplication::setFont(QFont("Noto Sans CJK SC"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption screenshot("screenshot", "Write the first frame to FILE (PNG) and its named items to FILE.items, then quit.",
                                        "FILE");
    parser.addOption(screenshot);
    const QCommandLineOption probe("probe", "On each SIGUSR1, write the window and its named items with their places to DIR.",
                                   "DIR");
    parser.addOption(probe);
    parser.process(app);

    plat::setMainQueue(std::make_shared<QtMainQueue>(&app));
    new QuitOnSignal(&app);
    auto* lifecycle = new QtAppLifecycle(&app);
    const bool ready = BuildEnvironment::isReady();

    int status = 1;
    {
        // The one session model, made whether or not the build is ready; the
        // other services are the process's own (keychain, device, open set).
        const QtTextMeasurer measurer;
        const auto launcher = std::make_shared<plat::BroadcastLauncher>(
            broadcastProgram(QGuiApplication::applicationFilePath()), plat::BroadcastLauncher::tiedArguments(Loopback::port()));
        const auto session = AppSession::make(std::make_shared<QtPipPlatform>(plat::Defaults::standard(), measurer), measurer,
                                              *lifecycle, BuildEnvironment::string("TabloomBrand"), ready);
        PageModelAdapter::setShared({.model = session.model,
                                     .hooks = session.hooks,
                                     .launcher = launcher,
                                     .starter = nullptr,
                                     .arguments = {},
                                     .numberText = [](std::int64_t value) {
                                         // The locale as it is now, so a changed locale shows at once.
                                         return QLocale().toString(static_cast<qlonglong>(value)).toStdString();
                                     }});
        QQmlApplicationEngine engine;
        engine.addImportPath("qrc:/qt/qml");
        engine.load(QUrl("qrc:/qt/qml/Tabloom/Main.qml"));
        auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        if (!window) return 1;
        // Closing the main window ends the program, the floating window and
        // the capture process with it; the floating window alone keeps nothing open.
        // By name: the signal's event type is not public.
        QObject::connect(window, SIGNAL(closing(QQuickCloseEvent*)), &app, SLOT(quit()));
        if (parser.isSet(screenshot)) new FirstFrameCapture(window, parser.value(screenshot), startedAtMs);
        if (parser.isSet(probe)) new ScreenProbe(window, parser.value(probe));
        status = QGuiApplication::exec();
        // Ends while the goodbye goes out; it is waited for when the launcher goes.
        launcher->endChild();
        // The hooks end the session and stop the overlay; the goodbye still goes out.
        if (ready) lifecycle->terminateAndFlush(std::chrono::milliseconds(500));
        PageModelAdapter::setShared({});
        RemoteHUD::setShared(nullptr);
    }
    // Nothing may post into the event loop once it is gone.
    plat::setMainQueue(nullptr);
    // Settings are written behind: the last values go to disk before the process ends.
    plat::Defaults::standard()->flush();
    // Lines still queued, and the count of a line that was repeating, reach the log.
    DiagFile::shared().flush();
    return status;
}
