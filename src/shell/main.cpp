// The application tabloom: one Qt Quick window whose screens read plain C++
// page models, on a main queue that runs inside Qt's event loop, over the
// process's one session model.
#include <QCommandLineParser>
#include <QClipboard>
#include <QDateTime>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>
#include <xcb/xcb.h>

#include "core/AppSettings.h"
#include "core/DiagFile.h"
#include "core/DiagLog.h"
#include "overlay/RemoteHUD.h"
#include "platform/desktop/DisplayCheck.h"
#include "platform/desktop/StartupNotice.h"
#include "platform/files/Defaults.h"
#include "platform/files/Files.h"
#include "platform/process/BroadcastLauncher.h"
#include "platform/process/EndWatchdog.h"
#include "platform/process/InstanceStart.h"
#include "platform/process/OwnEnvironment.h"
#include "platform/process/StandardStreams.h"
#include "session/AppModel.h"
#include "shared/BuildEnvironment.h"
#include "shared/LoopbackProtocol.h"
#include "shell/AppSession.h"
#include "shell/CrossingMerge.h"
#include "shell/DesktopIdentity.h"
#include "shell/DisplayWatch.h"
#include "shell/FirstFrameCapture.h"
#include "shell/KeptLaunchOptions.h"
#include "shell/LaunchLine.h"
#include "shell/MainWindow.h"
#include "shell/ProgramEnd.h"
#include "shell/QtAppLifecycle.h"
#include "shell/QtMainQueue.h"
#include "shell/QtPipPlatform.h"
#include "shell/QtTextMeasurer.h"
#include "shell/QuitOnSignal.h"
#include "shell/ScreenProbe.h"
#include "shell/SecondStartServer.h"
#include "shell/Terminal.h"
#include "shell/qml/PageModelAdapter.h"

namespace {

std::filesystem::path broadcastProgram(const QString& applicationPath) {
    const std::string configured = TABLOOM_BROADCAST_PROGRAM;
    if (!configured.empty()) return configured;
    return tabloom::plat::BroadcastLauncher::besideApplication(applicationPath.toStdString());
}

// What a second start ends with when it could not do all it was asked.
constexpr int notAllApplied = 3;

// The command line as Qt sees it: the executable, Qt's own options and the
// help; the rest was read before.
class QtArguments {
public:
    explicit QtArguments(std::vector<std::string> arguments) : store_(std::move(arguments)) {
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

// The folders the screenshot and the probe go to, made before anything
// starts; why not, for the terminal.
std::optional<std::string> outputFolderProblem(const tabloom::LaunchLine& line) {
    std::error_code error;
    if (line.probe && !std::filesystem::is_directory(*line.probe) &&
        !std::filesystem::create_directories(*line.probe, error))
        return "cannot create the probe folder " + *line.probe;
    if (line.screenshot) {
        const auto folder = std::filesystem::absolute(*line.screenshot, error).parent_path();
        if (!std::filesystem::is_directory(folder) && !std::filesystem::create_directories(folder, error))
            return "cannot create the folder of the screenshot " + *line.screenshot;
    }
    return std::nullopt;
}

// A start that shows no window of its own ends the launcher's startup
// notification itself (Qt does so when a window shows); else a busy cursor
// waits for its time-out.
void endStartupNotification() {
    using tabloom::AppSettings;
    const auto display = AppSettings::processEnvironment("DISPLAY");
    const auto startupID = AppSettings::processEnvironment("DESKTOP_STARTUP_ID");
    if (display && startupID && !startupID->empty()) tabloom::plat::completeStartupNotification(*display, *startupID);
}

// A start that found a copy running with its settings: says what it did and
// what it did not, and keeps the launch options for the next start.
int endBesideRunningCopy(const tabloom::plat::InstanceClaim& instance, const tabloom::LaunchLine& line,
                         const std::filesystem::path& settingsDir) {
    using namespace tabloom;
    endStartupNotification();
    if (instance.step != plat::StartStep::handedOver) {
        Terminal::say(instance.message + "\n");
        return 1;
    }
    Terminal::print(instance.message + "\n");
    const auto running = plat::Defaults::standard();
    const BesideRunningCopy said = keepBesideRunningCopy(settingsDir, line, [&](const AppSettings::LaunchOption& option) {
        return AppSettings::launchValueInEffect(option, *running);
    });
    for (const std::string& note : said.notes) Terminal::say("tabloom: " + note + ".\n");
    // A refused value is not applied either, now or later.
    for (const std::string& refusal : said.refused) Terminal::say("tabloom: " + refusal + ".\n");
    if (said.notApplied.empty()) return said.refused.empty() ? 0 : notAllApplied;
    Terminal::say("Not applied, since that copy already runs with the settings in " + settingsDir.string() + ":\n");
    for (const std::string& why : said.notApplied) Terminal::say("  " + why + "\n");
    return notAllApplied;
}

// The launch options in the help, from the settings' own list; the parser
// only prints them, the line was read before.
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
        "Without them, the environment gives them (one set empty counts as not set;\n"
        "a wrong value there is said and not used):\n  " +
        variables.join("\n  ") +
        "\nBeside a running copy, a start brings that copy to the front and ends with\nstatus 0, or " +
        QString::number(notAllApplied) +
        " when it leaves options undone (launch options, the\nenvironment's too, are then kept for the next start, which says so, when\nthe settings folder takes them; a value this copy would not take, such as\na platform that is not open here, is said and not kept).");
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
    Terminal::say("tabloom lost its X11 display \"" + display + "\" and ends.\n");
    DiagLog("display").warning("X11 显示断开(" + DiagLog::excerpt(display) + "),程序退出");
    ProgramEnd::askCaptureToEnd();
    if (ready) lifecycle.terminateAndFlushWithoutDisplay(ProgramEnd::goodbyeBound, queue);
    // The prompt returns after the capture, not beside it.
    ProgramEnd::waitForCapture();
    ProgramEnd::flushFiles();
    // Static destructors would run beside the threads still running.
    ProgramEnd::exitNow(status.value_or(1));
}

// The X display the windows open on, for what the program says of it.
std::string displayName(const tabloom::LaunchLine& line) {
    const auto& arguments = line.toolkitArguments;
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "-display") return arguments[i + 1];
    return tabloom::AppSettings::processEnvironment("DISPLAY").value_or("");
}

// Only OpenGL can fail to start; said with where it failed.
std::string cannotDraw(const std::string& display) {
    const std::string platform = QGuiApplication::platformName().toStdString();
    const std::string where = platform == "xcb" ? "the OpenGL of the X11 display \"" + display + "\""
                                                : "OpenGL on Qt's \"" + platform + "\" platform";
    return "tabloom cannot draw its window: Qt Quick did not start with " + where +
           "; QT_QUICK_BACKEND=software draws it without OpenGL.\n";
}

std::filesystem::path runtimeDirectory() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tabloom;
    plat::openClosedStandardStreams();
    Terminal::open();
    const qint64 startedAtMs = QDateTime::currentMSecsSinceEpoch();
    // The whole line first, before the settings folder is looked at: a
    // second start refuses what a first would, and a refused start leaves nothing.
    const LaunchLine line = readLaunchLine({argv, argv + argc}, AppSettings::processEnvironment);
    if (line.problem) {
        Terminal::say("tabloom: " + *line.problem + ".\nSee tabloom --help.\n");
        endStartupNotification();
        return 2;
    }
    for (const std::string& warning : line.warnings) Terminal::say("tabloom: " + warning + ".\n");
    plat::ToolkitPlatform platform = plat::toolkitPlatform(line.toolkitArguments, AppSettings::processEnvironment);
    plat::X11DisplayHold checkedDisplay;
    const auto opens = [&checkedDisplay](const std::string& name) { return checkedDisplay.open(name); };
    if (auto problem = plat::displayProblem(platform.arguments, AppSettings::processEnvironment, opens)) {
        if (!line.help) {
            Terminal::say(*problem + "\n");
            return 1;
        }
        // The help needs no screen.
        platform = {plat::withPlatform(platform.arguments, "offscreen"), ""};
    }
    // One copy per user and settings folder: a second start brings the first to
    // the front and ends, before it spends time on Qt. The help runs anywhere.
    plat::InstanceClaim instance;
    if (!line.help) {
        if (auto problem = outputFolderProblem(line)) {
            Terminal::say("tabloom: " + *problem + "\n");
            endStartupNotification();
            return 2;
        }
        const std::filesystem::path settingsDir = plat::configDirectory();
        instance = plat::claimInstance(settingsDir, runtimeDirectory());
        if (instance.step != plat::StartStep::runHere) return endBesideRunningCopy(instance, line, settingsDir);
        // The folder is this start's: so is its day log.
        Terminal::keepDropsInDayLog();
        if (!instance.message.empty()) DiagLog("instance").warning(instance.message);
        // Options a start beside this folder's last copy could not apply; this
        // start's own, read later, win.
        if (BuildEnvironment::isReady()) {
            const auto apply = [](const std::vector<std::string>& kept) {
                AppSettings::shared().importLaunchOverrides(kept, {});
            };
            for (const std::string& said : takeKept(settingsDir, line, apply))
                Terminal::say("tabloom: " + said + ".\n");
            for (const LaunchValue& given : line.launchValues)
                if (auto said = notTakenHere(given)) Terminal::say("tabloom: " + *said + ".\n");
        }
    }
    // A write to an X server or peer that has just closed (the display ends
    // with a terminal's Ctrl-C) must fail with EPIPE, which the display watch
    // and the connections handle, not end the process before its goodbye.
    std::signal(SIGPIPE, SIG_IGN);
    // Mesa writes its shader cache from a thread of the lowest priority, and
    // a process ends only once each of its threads has run: on a busy
    // machine that one held the end for seconds. Qt Quick's few shaders
    // compile in a moment. Both stay set while the process lives (Mesa reads
    // its own when the first window draws); what the process starts runs
    // without them.
    plat::setForThisProcess("MESA_SHADER_CACHE_DISABLE", "true");
    // Lets the watchdog act until Qt has let go of the display.
    const ProgramEnd::WatchUntilGone watchUntilGone;
    if (!platform.note.empty() && !line.help) Terminal::say(platform.note + "\n");
    // Qt keeps the count and the values for the application's life.
    QtArguments qtArguments(platform.arguments);
    QGuiApplication app(qtArguments.count(), qtArguments.values());
    // The toolkit has its own connection now (or ended the process).
    checkedDisplay.release();
    QGuiApplication::setApplicationName("tabloom");
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(BuildEnvironment::string("CFBundleDisplayName")));
    // Chinese texts need a CJK face; symbols come from the Material icon font.
    QGuiApplication::setFont(QFont("Noto Sans CJK SC"));

    if (line.help) {
        QCommandLineParser parser;
        parser.addHelpOption();
        parser.addOption({"screenshot", "Write the first frame to FILE (PNG) and its named items to FILE.items, then quit.",
                          "FILE"});
        parser.addOption({"probe", "On each SIGUSR1, write the window and its named items with their places to DIR.",
                          "DIR"});
        listLaunchOptions(parser);
        // Prints the help and ends. The toolkit prints it and waits for the
        // terminal to take it: the help is what this start is for.
        parser.process(app);
    }

    // Before any window: each one is made with the entry's icon and name.
    new DesktopIdentity(app);
    const auto mainQueue = std::make_shared<QtMainQueue>(&app);
    plat::setMainQueue(mainQueue);
    new QuitOnSignal(&app);
    // Offscreen, the toolkit may offer the interface without a connection.
    if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->connection())
        ProgramEnd::watchDisplay(xcb_get_file_descriptor(x11->connection()), displayName(line));
    auto* lifecycle = new QtAppLifecycle(&app);
    const bool ready = BuildEnvironment::isReady();

    std::optional<int> status;
    {
        // The one session model, made whether or not the build is ready; the
        // other services are the process's own (keychain, device, open set).
        const QtTextMeasurer measurer;
        // The capture process's lines reach the terminal as the program's own do.
        const auto launcher = std::make_shared<plat::BroadcastLauncher>(
            broadcastProgram(QGuiApplication::applicationFilePath()), plat::BroadcastLauncher::tiedArguments(Loopback::port()),
            [](std::string_view text) { Terminal::say(text); });
        // A display that stops answering must not keep the process after the end was asked for.
        plat::EndWatchdog& watchdog = ProgramEnd::startWatchdog(launcher);
        // Also while the end below serves the event loop, and while the windows
        // are taken down after it: a terminal's Ctrl-C reaches a virtual X
        // server too. Once the goodbye has gone out there is nothing left to serve.
        bool sessionEnded = false;
        const DisplayWatch displayWatch(
            [&] { endWithoutDisplay(*lifecycle, *mainQueue, ready && !sessionEnded, status); });
        const auto session = AppSession::make(std::make_shared<QtPipPlatform>(plat::Defaults::standard(), measurer), measurer,
                                              *lifecycle, BuildEnvironment::string("TabloomBrand"), ready);
        session.model->followCapture(*launcher);
        // The gateway hears the end even when the main thread is stuck in the display.
        ProgramEnd::setGoodbye(session.model->goodbyeFromAnyThread());
        PageModelAdapter::setShared({.model = session.model,
                                     .hooks = session.hooks,
                                     .launcher = launcher,
                                     .starter = nullptr,
                                     .arguments = {},
                                     .numberText = [](std::int64_t value) {
                                         // The locale as it is now, so a changed locale shows at once.
                                         return QLocale().toString(static_cast<qlonglong>(value)).toStdString();
                                     }});
        QQmlEngine engine;
        engine.addImportPath("qrc:/qt/qml");
        MainWindow window(displayName(line));
        // Only OpenGL can fail to start: the software path draws anywhere.
        if (!window.canDraw()) {
            Terminal::say(cannotDraw(displayName(line)));
            return 1;
        }
        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Tabloom/Main.qml"));
        const std::unique_ptr<QQuickItem> content(qobject_cast<QQuickItem*>(component.create()));
        if (!content) {
            Terminal::say(component.errorString().toStdString());
            return 1;
        }
        content->setParentItem(window.contentItem());
        // Closing the main window ends the program, the floating window and
        // the capture process with it; the floating window alone keeps nothing open.
        QObject::connect(&window, &MainWindow::closeAsked, &app, &QCoreApplication::quit);
        ProgramEnd::watchClose(window);
        // Another program's storm of resizes under the pointer costs only its newest crossing.
        if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->connection())
            new CrossingMerge(window, displayName(line));
        window.show();
        if (line.screenshot) new FirstFrameCapture(&window, QString::fromStdString(*line.screenshot), startedAtMs);
        if (line.probe) new ScreenProbe(&window, QString::fromStdString(*line.probe));
        if (instance.listener) new SecondStartServer(*instance.listener, &window);
        status = QGuiApplication::exec();
        ProgramEnd::setStatus(*status);
        watchdog.arm();
        // Ends while the goodbye goes out.
        ProgramEnd::askCaptureToEnd();
        ProgramEnd::reach(ProgramEnd::Step::goodbye);
        // The hooks end the session and stop the overlay; the goodbye still goes out.
        if (ready) lifecycle->terminateAndFlush(ProgramEnd::goodbyeBound);
        sessionEnded = true;
        // The prompt returns after the capture, not beside it.
        ProgramEnd::reach(ProgramEnd::Step::capture);
        ProgramEnd::waitForCapture();
        // The last settings, lines still queued and the count of a line that was
        // repeating; a settings lock another process holds, or a log thread that
        // is stuck, does not hold the exit past its wait.
        ProgramEnd::reach(ProgramEnd::Step::files);
        ProgramEnd::flushFiles();
        // Nothing is left that must not be lost: the windows go with the
        // process, at once. Taking them down costs a loaded machine most of
        // the end, and is done only when the program holds the clipboard,
        // which Qt hands to the desktop's clipboard manager as it goes.
        if (!QGuiApplication::clipboard()->ownsClipboard()) ProgramEnd::exitNow(*status);
        ProgramEnd::reach(ProgramEnd::Step::windows);
        ProgramEnd::setGoodbye(nullptr);
        PageModelAdapter::setShared({});
        RemoteHUD::setShared(nullptr);
    }
    // Nothing may post into the event loop once it is gone.
    plat::setMainQueue(nullptr);
    // The application goes, and with it the process (WatchUntilGone).
    ProgramEnd::reach(ProgramEnd::Step::exit);
    return status.value_or(1);
}
