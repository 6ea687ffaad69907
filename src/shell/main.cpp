// The application tabloom: one Qt Quick window whose screens read plain C++
// page models, on a main queue that runs inside Qt's event loop, over the
// process's one session model.
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>

#include "core/AppSettings.h"
#include "core/DiagFile.h"
#include "core/DiagLog.h"
#include "overlay/RemoteHUD.h"
#include "platform/BroadcastLauncher.h"
#include "platform/Defaults.h"
#include "platform/DisplayCheck.h"
#include "platform/EndWatchdog.h"
#include "platform/Files.h"
#include "platform/InstanceStart.h"
#include "platform/ProcessArguments.h"
#include "session/AppModel.h"
#include "shared/LoopbackProtocol.h"
#include "shared/BuildEnvironment.h"
#include "shell/AppSession.h"
#include "shell/DisplayWatch.h"
#include "shell/FirstFrameCapture.h"
#include "shell/ProgramEnd.h"
#include "shell/QtAppLifecycle.h"
#include "shell/QtMainQueue.h"
#include "shell/QtPipPlatform.h"
#include "shell/QtTextMeasurer.h"
#include "shell/QuitOnSignal.h"
#include "shell/ScreenProbe.h"
#include "shell/SecondStartServer.h"
#include "shell/qml/PageModelAdapter.h"

namespace {

// What a session is given to say goodbye once the program ends.
constexpr std::chrono::milliseconds closingBound{500};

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

bool asksForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (argument == "--help" || argument == "-h" || argument == "-?" || argument == "--help-all") return true;
    return false;
}

// The launch options in the help, from the settings' own list; the parser
// never sees them (QtArguments takes them out).
void listLaunchOptions(QCommandLineParser& parser) {
    QStringList variables;
    for (const tabloom::AppSettings::LaunchOption& option : tabloom::AppSettings::launchOptions()) {
        QStringList names;
        for (const std::string& flag : option.flags) names << QString::fromStdString(flag.substr(2));
        parser.addOption(QCommandLineOption(names, QString::fromStdString(option.summary),
                                            QString::fromStdString(option.valueName)));
        variables << QString::fromStdString(option.variable);
    }
    const auto& options = tabloom::AppSettings::launchOptions();
    parser.setApplicationDescription(
        QString::fromStdString("The launch options, " + options.front().flags.front() + " to " +
                               options.back().flags.front() + ", are kept for later starts.\n") +
        "Without them, the environment gives them:\n  " + variables.join("\n  "));
}

// The X server has gone: Qt's event loop must not run again, its display
// plug-in would end the process on the broken connection. The rest of a
// close still happens: the capture is asked to end, the goodbye goes out
// within the same bound, the files are written. `status` is that of an end
// already asked for; the display going first is a failure.
[[noreturn]] void endWithoutDisplay(tabloom::QtAppLifecycle& lifecycle, tabloom::QtMainQueue& queue, bool ready,
                                    std::optional<int> status) {
    using namespace tabloom;
    const std::string display = AppSettings::processEnvironment("DISPLAY").value_or("");
    std::fprintf(stderr, "tabloom lost its X11 display \"%s\" and ends.\n", display.c_str());
    DiagLog("display").warning("X11 显示断开(" + DiagLog::excerpt(display) + "),程序退出");
    ProgramEnd::askCaptureToEnd();
    if (ready) lifecycle.terminateAndFlushWithoutDisplay(closingBound, queue);
    // The prompt returns after the capture, not beside it.
    ProgramEnd::waitForCapture();
    ProgramEnd::flushFiles();
    std::fflush(nullptr);
    // Static destructors would run beside the threads still running.
    ::_exit(status.value_or(1));
}

std::filesystem::path runtimeDirectory() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tabloom;
    const qint64 startedAtMs = QDateTime::currentMSecsSinceEpoch();
    const std::vector<std::string> arguments(argv, argv + argc);
    if (!asksForHelp(arguments)) {
        if (auto problem = AppSettings::launchProblem(arguments, AppSettings::processEnvironment)) {
            std::fprintf(stderr, "tabloom: %s.\nSee tabloom --help.\n", problem->c_str());
            return 2;
        }
    }
    if (auto problem = plat::displayProblem(arguments, AppSettings::processEnvironment, plat::x11DisplayOpens)) {
        if (!asksForHelp(arguments)) {
            std::fprintf(stderr, "%s\n", problem->c_str());
            return 1;
        }
        // The help needs no screen.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // One copy per user and settings folder: a second start brings the first to
    // the front and ends, before it spends time on Qt. The help runs anywhere.
    plat::InstanceClaim instance;
    if (!asksForHelp(arguments)) {
        instance = plat::claimInstance(plat::configDirectory(), runtimeDirectory());
        if (instance.step != plat::StartStep::runHere) {
            const bool handedOver = instance.step == plat::StartStep::handedOver;
            std::fprintf(handedOver ? stdout : stderr, "%s\n", instance.message.c_str());
            return handedOver ? 0 : 1;
        }
        if (!instance.message.empty()) DiagLog("instance").warning(instance.message);
    }
    // Drawn on the main thread: a render thread that meets a lost display
    // ends the process before the main thread can end it in order.
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")) qputenv("QSG_RENDER_LOOP", "basic");
    // Lets the watchdog act until Qt has let go of the display.
    const ProgramEnd::WatchUntilGone watchUntilGone;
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
    listLaunchOptions(parser);
    parser.process(app);
    if (parser.isSet(probe) && !QDir().mkpath(parser.value(probe))) {
        std::fprintf(stderr, "tabloom: cannot create the probe folder %s\n", qPrintable(parser.value(probe)));
        return 2;
    }
    if (parser.isSet(screenshot) && !QDir().mkpath(QFileInfo(parser.value(screenshot)).absolutePath())) {
        std::fprintf(stderr, "tabloom: cannot create the folder of the screenshot %s\n", qPrintable(parser.value(screenshot)));
        return 2;
    }

    const auto mainQueue = std::make_shared<QtMainQueue>(&app);
    plat::setMainQueue(mainQueue);
    new QuitOnSignal(&app);
    auto* lifecycle = new QtAppLifecycle(&app);
    const bool ready = BuildEnvironment::isReady();

    std::optional<int> status;
    {
        // The one session model, made whether or not the build is ready; the
        // other services are the process's own (keychain, device, open set).
        const QtTextMeasurer measurer;
        const auto launcher = std::make_shared<plat::BroadcastLauncher>(
            broadcastProgram(QGuiApplication::applicationFilePath()), plat::BroadcastLauncher::tiedArguments(Loopback::port()));
        // A display that stops answering must not keep the process after the end was asked for.
        plat::EndWatchdog& watchdog = ProgramEnd::startWatchdog(launcher);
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
        if (instance.listener) new SecondStartServer(*instance.listener, window);
        // Also while the end below serves the event loop: a terminal's Ctrl-C reaches a virtual X server too.
        const DisplayWatch displayWatch([&] { endWithoutDisplay(*lifecycle, *mainQueue, ready, status); });
        status = QGuiApplication::exec();
        ProgramEnd::setStatus(*status);
        watchdog.arm();
        // Ends while the goodbye goes out and the window is taken down.
        ProgramEnd::askCaptureToEnd();
        // The hooks end the session and stop the overlay; the goodbye still goes out.
        if (ready) lifecycle->terminateAndFlush(closingBound);
        PageModelAdapter::setShared({});
        RemoteHUD::setShared(nullptr);
    }
    // Nothing may post into the event loop once it is gone.
    plat::setMainQueue(nullptr);
    // The prompt returns after the capture, not beside it.
    ProgramEnd::waitForCapture();
    // The last settings, lines still queued and the count of a line that was
    // repeating; a log thread that is stuck does not hold the exit past its wait.
    ProgramEnd::flushFiles();
    return status.value_or(1);
}
