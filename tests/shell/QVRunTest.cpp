// The QV skin of the application, run in this process on a virtual X server
// against the stand-in services: sign-in, home, the session page and a
// started broadcast, each written as a screenshot under
// build/<preset>/ui-screenshotFolder. The window is wired as main() wires it; the
// views come from the source tree as one QML module.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "overlay/RemoteHUD.h"
#include "platform/files/Defaults.h"
#include "platform/process/BroadcastLauncher.h"
#include "session/AppModel.h"
#include "shell/AppSession.h"
#include "shell/QtAppLifecycle.h"
#include "shell/QtMainQueue.h"
#include "shell/QtPipPlatform.h"
#include "shell/QtTextMeasurer.h"
#include "shell/qml/PageModelAdapter.h"
#include "shell/qml/PipSource.h"
#include "shell/qml/QmlLineBreaks.h"
#include "support/AppBundle.h"
#include "support/BroadcastBundle.h"
#include "support/FreePort.h"
#include "support/SceneWindow.h"
#include "support/Slurp.h"
#include "support/StandinProcess.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

namespace tabloom {
namespace {

// Each screenshot() call saves its PNG here, and the test creates the folder before the first
// grab.
const QString screenshotFolder = QString(TABLOOM_BINARY_DIR) + "/ui-screenshotFolder";

using test::slurp;

// The program's views as one module folder, as the build packs them.
void writeModule(const QDir& module) {
    // mkpath also creates missing parents, so the module folder exists before any copy.
    // QFile::copy will not overwrite an existing file, so when two source folders hold the same
    // file name, the copy from the folder listed first stays.
    QDir().mkpath(module.path());
    QString qmldir = "module Tabloom\n";
    // Shared views come first, then each skin folder under src/ui, in the name order entryList
    // returns.
    QStringList folders{"/src/shell/qml"};
    for (const QString& skin : QDir(QString(TABLOOM_SOURCE_DIR) + "/src/ui").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        folders.append("/src/ui/" + skin);
    for (const QString& folder : folders) {
        const QDir source(QString(TABLOOM_SOURCE_DIR) + folder);
        // Only .qml and .svg files are taken. SVGs are copied beside the views but get no qmldir
        // line, because of the check below.
        for (const QString& file : source.entryList({"*.qml", "*.svg"})) {
            QFile::copy(source.filePath(file), module.filePath(file));
            if (!file.endsWith(".qml")) continue;
            const bool singleton = slurp(source.filePath(file).toStdString()).find("pragma Singleton") != std::string::npos;
            qmldir += (singleton ? "singleton " : "") + file.chopped(4) + " 1.0 " + file + "\n";
        }
    }
    QFile dir(module.filePath("qmldir"));
    // Without this qmldir the folder is not a module, and "import Tabloom" in Main.qml cannot
    // resolve.
    ASSERT_TRUE(dir.open(QIODevice::WriteOnly));
    dir.write(qmldir.toUtf8());
}

// Runs the event loop in slices of up to 20 ms until done() holds or limitMs has passed. It checks
// once more after the deadline, so a condition met during the last slice still counts. With an
// always-false predicate it becomes a plain pause that keeps processing events for limitMs.
bool waitFor(const std::function<bool()>& done, int limitMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
    }
    return done();
}

// The visible item named `name`, searched from `root` down.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    // A hidden item hides its whole subtree, so a closed page or sheet counts as absent; this is
    // what lets the `!item(...)` waits see a sheet close. The search is depth-first, and the first
    // match in child order wins.
    if (!root || !root->isVisible()) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

class QVRun : public ::testing::Test {
protected:
    // Searches the live tree on every call, so it needs window_ set and is only valid while the
    // scene window exists.
    QQuickItem* item(const QString& name) { return findItem(window_->contentItem(), name); }
    QString textOf(const QString& name) {
        QQuickItem* found = item(name);
        // Gives an empty string both when the item is missing and when it has no text property.
        return found ? found->property("text").toString() : QString();
    }
    bool shows(const QString& name) {
        // Polls under waitFor's default limit of 20 seconds.
        return waitFor([&] { return item(name) != nullptr; });
    }
    void tap(const QString& name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        tapItem(target);
    }
    void tapText(const QString& text) {
        QQuickItem* target = findText(window_->contentItem(), text);
        ASSERT_NE(target, nullptr) << text.toStdString();
        tapItem(target);
    }
    // Same depth-first, visible-only search as findItem, but it matches the "text" property, for
    // controls known only by their label.
    static QQuickItem* findText(QQuickItem* root, const QString& text) {
        if (!root || !root->isVisible()) return nullptr;
        if (root->property("text").toString() == text) return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = findText(child, text)) return found;
        return nullptr;
    }
    // A press and release at the middle of the item, as a finger would do it.
    void tapItem(QQuickItem* target) {
        // The centre of the item in scene coordinates, which are local to the window; the global
        // point is derived from it for the event's screen position.
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        const QPointF global = window_->mapToGlobal(at);
        // The press lists LeftButton among held buttons, and the release lists none. Both are
        // delivered synchronously with sendEvent rather than through the X server.
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QGuiApplication::sendEvent(window_, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QGuiApplication::sendEvent(window_, &release);
        // About 100 ms of event processing lets click handlers and the bindings they change run
        // before the next step looks at the tree.
        waitFor([] { return false; }, 100);
    }
    void type(const QString& name, const QString& text) {
        QQuickItem* field = item(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        // Writes the property directly without key events. Bindings on the field's text still
        // re-evaluate, which is what the enabled-state waits that follow rely on.
        field->setProperty("text", text);
    }
    void screenshot(const QString& name) {
        // About 400 ms of event processing so layout and transitions settle before the frame is
        // grabbed.
        waitFor([] { return false; }, 400);
        const QImage image = window_->grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(screenshotFolder + "/" + name + ".png")) << name.toStdString();
    }

    QQuickWindow* window_ = nullptr;
};

TEST_F(QVRun, SignInHomeSessionPageAndABroadcastAgainstTheStandins) {
    test::XvfbServer xvfb("1024x1024x24");
    if (xvfb.display().empty()) GTEST_SKIP() << "no virtual X server";
    test::TempDir home(true);
    std::filesystem::create_directories(home.path() / "run");
    // Owner-only access, the mode the XDG base directory spec expects for XDG_RUNTIME_DIR.
    std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("XDG_RUNTIME_DIR", (home.path() / "run").c_str(), 1);
    // No keyring here: the token goes to the private file.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);

    test::StandinProcess gateway({"--service", "gateway", "--scenario-json",
                                  R"({"open_platforms":["hh"],"steps":[{"after_ms":500,"send":{"type":"advice","text":"头道 A♠","transport":"demo"}}]})"});
    // The verify code here must match the one typed into qvLoginCode below.
    test::StandinProcess account({"--service", "account", "--scenario-json", R"({"verify_code":"246810","open_platforms":["hh"]})"});
    const std::string gatewayURL = "ws://127.0.0.1:" + std::to_string(gateway.port);
    // One free loopback port, written into both this app's bundle and the capture process's bundle
    // so the two meet on it.
    const std::uint16_t loopbackPort = test::freeLoopbackPort();
    test::writeAppBundle(home.path() / "bundle", {{"TabloomEnvironmentReady", "YES"},
                                         {"TabloomBrand", "qv"},
                                         {"CFBundleDisplayName", "Lumaro"},
                                         {"TabloomDefaultServerURL", gatewayURL},
                                         {"TabloomPineappleServerURL", gatewayURL},
                                         {"TabloomX9Endpoint", "ws://127.0.0.1:" + std::to_string(account.port) + "/ws"},
                                         {"TabloomOpenPlatforms", "hh"},
                                         {"TabloomLoopbackPort", std::to_string(loopbackPort)}});
    // Read by this process and by the capture process it starts.
    ::setenv("TABLOOM_BUNDLE_DIR", (home.path() / "bundle").c_str(), 1);

    // The module folder ends in "Tabloom". Its parent is later added as the import path, so
    // "import Tabloom" resolves to this folder.
    const QDir module(QString::fromStdString((home.path() / "qml" / "Tabloom").string()));
    writeModule(module);
    QDir().mkpath(screenshotFolder);

    // Static because QGuiApplication keeps references to argc and argv, and the application here
    // is never deleted.
    static int argc = 1;
    static char name[] = "tabloom";
    static char* argv[] = {name, nullptr};
    // Only one application may exist per process, so an earlier one ends the test as skipped.
    if (QCoreApplication::instance()) GTEST_SKIP() << "needs an application of its own";
    // Kept to the end: tearing Qt down among the static destructors crashes.
    auto* app = new QGuiApplication(argc, argv);
    QGuiApplication::setFont(QFont("Noto Sans CJK SC"));
    // Registered under the same URI as the written qmldir module, so views importing Tabloom see
    // these C++ types beside the QML files.
    qmlRegisterType<PageModelAdapter>("Tabloom", 1, 0, "PageModel");
    qmlRegisterType<PipSource>("Tabloom", 1, 0, "PipSource");
    qmlRegisterSingletonType<QmlLineBreaks>("Tabloom", 1, 0, "LineBreaks",
                                            [](QQmlEngine*, QJSEngine*) -> QObject* { return new QmlLineBreaks; });

    // Posts main-queue work onto this application's event loop; waitFor's processEvents is what
    // runs it. It is reset only after the session block has closed.
    plat::setMainQueue(std::make_shared<QtMainQueue>(app));
    auto* lifecycle = new QtAppLifecycle(app);
    {
        const QtTextMeasurer measurer;
        const auto session = AppSession::make(std::make_shared<QtPipPlatform>(plat::Defaults::standard(), measurer), measurer,
                                              *lifecycle, "qv", true);
        // A reference into session, valid only inside this block.
        const auto& model = session.model;
        // The launcher hands the capture process no bundle of ours; env gives it one with the same port.
        const auto launcher = std::make_shared<plat::BroadcastLauncher>(
            "/usr/bin/env",
            std::vector<std::string>{
                "TABLOOM_BUNDLE_DIR=" + test::writeBroadcastBundle(home.path() / "capture", loopbackPort).string(),
                TABLOOM_BROADCAST_PATH, "--source", "pattern", "--size", "360x640"});
        // Every PageModel the QML creates reads this shared state, so it must be set before
        // Main.qml loads. It is cleared below before the session it points into goes away.
        PageModelAdapter::setShared(
            {.model = model,
             .hooks = session.hooks,
             .launcher = launcher,
             .starter = nullptr,
             .arguments = {}});
        {
            // Scoped so the engine, scene and views are destroyed before the lifecycle is flushed
            // and the shared state is cleared.
            QQmlApplicationEngine engine;
            engine.addImportPath(QFileInfo(module.path()).path());
            test::SceneWindow scene(engine, QUrl::fromLocalFile(module.filePath("Main.qml")));
            ASSERT_NE(scene.content, nullptr);
            // A raw pointer into scene, used by every helper. It is cleared at the end of this
            // block, before scene is destroyed.
            window_ = scene.window.get();

            // Sign-in: both buttons wait for an address.
            ASSERT_TRUE(shows("qvLoginView"));
            EXPECT_EQ(textOf("qvHeroTitle"), "Lumaro");
            // Dereferences without a null check, relying on the button being visible once the
            // login view shows.
            EXPECT_FALSE(item("qvLoginSendCode")->isEnabled());
            screenshot("qv_sign_in");
            type("qvLoginEmail", "player@example.com");
            ASSERT_TRUE(waitFor([&] { return item("qvLoginSendCode")->isEnabled(); }));
            tap("qvLoginSendCode");
            // On failure, prints the model's login message to show why no code was sent.
            ASSERT_TRUE(waitFor([&] { return *model->verifyCodeSent; })) << model->loginMessage->c_str();
            type("qvLoginCode", "246810");
            ASSERT_TRUE(waitFor([&] { return item("qvLoginSubmit")->isEnabled(); }));
            screenshot("qv_sign_in_code_sent");
            tap("qvLoginSubmit");

            // Home: the way in shows once "hh" is open.
            ASSERT_TRUE(shows("qvHomeView")) << model->loginMessage->c_str();
            ASSERT_TRUE(shows("qvHeroEnter"));
            EXPECT_TRUE(shows("qvHHRow"));
            EXPECT_EQ(item("qvPlatformClosed"), nullptr);
            screenshot("qv_home");

            // The account sheet, closed again with its done button.
            tap("qvNavigationTrailing");
            ASSERT_TRUE(shows("qvBalanceRowValue"));
            // Polled rather than read once, since the value can arrive after the sheet first
            // appears.
            EXPECT_TRUE(waitFor([&] { return textOf("qvBalanceRowValue") == "1000"; })) << textOf("qvBalanceRowValue").toStdString();
            screenshot("qv_account");
            // Found by its visible label, since the lookup here does not go by object name.
            tapText("完成");
            ASSERT_TRUE(waitFor([&] { return !item("qvBalanceRowValue"); }));

            tap("qvGuideButton");
            ASSERT_TRUE(shows("qvAlertButton"));
            screenshot("qv_guide");
            tap("qvAlertButton");
            ASSERT_TRUE(waitFor([&] { return !item("qvAlertButton"); }));

            // The session page, then the broadcast.
            tap("qvHHRow");
            ASSERT_TRUE(shows("qvSessionView"));
            EXPECT_EQ(textOf("qvRecordStatus"), "HHPoker · 未开始录屏");
            ASSERT_TRUE(item("qvRecordButton")->isEnabled());
            screenshot("qv_session");
            tap("qvRecordButton");
            // Waits up to 30 s for both the broadcasting flag and a session ID. On failure it
            // prints the receiver error, uplink state, capture pid (0 when none runs), whether the
            // manual row shows, and the extension log.
            ASSERT_TRUE(waitFor([&] { return *model->broadcasting && model->sessionID->has_value(); }, 30000))
                << model->receiverError->c_str() << " " << model->uplinkState->label() << " capture "
                << launcher->runningPid().value_or(0) << " broadcasting " << *model->broadcasting << " manual "
                << (item("broadcastManualRow") != nullptr) << " " << slurp(home.path() / "data/tabloom/AppGroup/group.com.quorvel.tabloom/extension.log");
            ASSERT_TRUE(waitFor([&] { return textOf("qvRecordStatus") == "HHPoker · 正在录屏"; }));
            EXPECT_EQ(textOf("qvRecordButton"), "停止录屏");
            screenshot("qv_broadcasting");

            // The same button stops it.
            tap("qvRecordButton");
            // Stopping is checked on the model first, then on the status text the page derives
            // from it.
            EXPECT_TRUE(waitFor([&] { return !*model->broadcasting; }, 30000));
            EXPECT_TRUE(waitFor([&] { return textOf("qvRecordStatus") == "HHPoker · 未开始录屏"; }));
            window_ = nullptr;
        }
        // Gives pending lifecycle work up to 500 ms while the session and model still exist.
        lifecycle->terminateAndFlush(std::chrono::milliseconds(500));
        PageModelAdapter::setShared({});
        // Cleared so no shared HUD outlives the session that owned it.
        RemoteHUD::setShared(nullptr);
    }
    // Reset last, after everything that could post to the queue has been destroyed.
    plat::setMainQueue(nullptr);
}

}  // namespace
}  // namespace tabloom
