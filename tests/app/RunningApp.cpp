#include "app/RunningApp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQmlApplicationEngine>
#include <QTest>
#include <utility>
#include <vector>

#include "app/WrappedLines.h"
#include "overlay/RemoteHUD.h"
#include "platform/files/Bundle.h"
#include "platform/files/Defaults.h"
#include "platform/process/BroadcastLauncher.h"
#include "session/AppModel.h"
#include "shared/LoopbackProtocol.h"
#include "shell/QtAppLifecycle.h"
#include "shell/QtPipPlatform.h"
#include "shell/qml/PageModelAdapter.h"
#include "support/BroadcastBundle.h"
#include "support/FreePort.h"
#include "support/SceneWindow.h"
#include "support/StandinProcess.h"

namespace tabloom::test {

using namespace std::chrono_literals;

QString screenshotFolder() { return QString(TABLOOM_BINARY_DIR) + "/ui-screenshots"; }

// Not the shipped port: other programs may hold that one.
std::uint16_t appLoopbackPort() {
    // A function-local static: the first call picks a free port, and every later call in the
    // process returns that same one.
    static const std::uint16_t port = freeLoopbackPort();
    return port;
}

std::shared_ptr<const plat::Bundle> readyBundle(std::uint16_t accountPort,
                                                const std::map<std::string, std::string>& changes) {
    const auto shipped = plat::Bundle::fromPlistFile(std::filesystem::path(TABLOOM_APP_DIR) / "tabloom" / "Info.plist");
    // Null when the shipped Info.plist cannot be read, so callers must check before using the
    // bundle.
    if (!shipped) return nullptr;
    auto values = shipped->values();
    values["TabloomEnvironmentReady"] = std::string("YES");
    values["TabloomBrand"] = std::string("");
    values["TabloomX9Endpoint"] = "ws://127.0.0.1:" + std::to_string(accountPort) + "/ws";
    values["TabloomLoopbackPort"] = std::to_string(appLoopbackPort());
    // Applied last, so `changes` can overwrite any of the four values set above, such as
    // TabloomBrand set to "zr".
    for (const auto& [key, value] : changes) values[key] = value;
    return std::make_shared<const plat::Bundle>(std::move(values));
}

std::shared_ptr<plat::BroadcastLauncher> patternLauncher(const std::filesystem::path& dir, std::uint16_t loopbackPort) {
    // The child is started through env, so TABLOOM_BUNDLE_DIR is set in its environment alone,
    // naming a bundle written into `dir` that points at `loopbackPort`.
    return std::make_shared<plat::BroadcastLauncher>(
        "/usr/bin/env", std::vector<std::string>{"TABLOOM_BUNDLE_DIR=" + writeBroadcastBundle(dir, loopbackPort).string(),
                                                 TABLOOM_BROADCAST_PATH, "--source", "pattern", "--size", "360x640"});
}

std::shared_ptr<QStringList> recordWarnings(QQmlEngine& engine) {
    auto warnings = std::make_shared<QStringList>();
    // The list is shared with the lambda, so it outlives this call and keeps filling while the
    // engine lives; each QQmlError becomes one string.
    QObject::connect(&engine, &QQmlEngine::warnings, [warnings](const QList<QQmlError>& errors) {
        for (const QQmlError& error : errors) warnings->append(error.toString());
    });
    return warnings;
}

QQuickItem* findVisible(QQuickItem* item, const QString& name) {
    // A hidden item ends the search of its whole subtree, even when a descendant carries `name`;
    // among visible matches the first in child order wins.
    if (!item || !item->isVisible()) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findVisible(child, name)) return found;
    return nullptr;
}

std::string mailedCode(const StandinProcess& account, const std::string& email) {
    const std::string prefix = "verify_code " + email + " ";
    for (const auto& line : account.lines())
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return "";
}

RunningApp::RunningApp(std::shared_ptr<plat::BroadcastLauncher> launcher, const std::string& brand)
    : lifecycle_(new QtAppLifecycle(application())),
      pip_(std::make_shared<QtPipPlatform>(plat::Defaults::standard(), measurer_)) {
    const auto wanted = plat::Bundle::main()->string("TabloomLoopbackPort");
    // Without a TabloomLoopbackPort key the program is expected to hold no port at all.
    EXPECT_EQ(Loopback::port(), wanted ? Loopback::parsePort(*wanted) : std::nullopt)
        << "the program keeps the loopback port of the process's first bundle; use appLoopbackPort()";
    session_ = AppSession::make(pip_, measurer_, *lifecycle_, brand, true);
    if (!launcher)
        launcher = std::make_shared<plat::BroadcastLauncher>(
            std::filesystem::path(TABLOOM_APP_DIR) / "tabloom_broadcast" / "tabloom_broadcast",
            plat::BroadcastLauncher::tiedArguments(Loopback::port()));
    // The session's model and hooks reach QML only through this shared adapter, so it is set
    // before the engine loads Main.qml.
    PageModelAdapter::setShared(
        {.model = session_.model, .hooks = session_.hooks, .launcher = std::move(launcher), .starter = nullptr, .arguments = {}});
    engine_ = std::make_unique<QQmlApplicationEngine>();
    // Connected before the scene loads, so warnings given while Main.qml is created are caught
    // too.
    warnings_ = recordWarnings(*engine_);
    engine_->addImportPath("qrc:/qt/qml");
    scene_ = std::make_unique<SceneWindow>(*engine_, QUrl("qrc:/qt/qml/Tabloom/Main.qml"));
    // window_ stays null when the QML gave no content, and item() then finds nothing for any name.
    if (scene_->content) window_ = scene_->window.get();
    // Typing goes to the active window; without a window manager nobody else activates it.
    if (window_) {
        window_->requestActivate();
        // Tests check isActive() before typing, since key clicks go to the active window.
        active_ = QTest::qWaitForWindowActive(window_);
    }
}

RunningApp::~RunningApp() {
    // The window and engine go first, then the lifecycle gets up to 500 ms to finish, and the
    // process-wide page model and HUD set for this instance are cleared.
    scene_.reset();
    engine_.reset();
    lifecycle_->terminateAndFlush(500ms);
    PageModelAdapter::setShared({});
    RemoteHUD::setShared(nullptr);
    delete lifecycle_;
}

QQuickItem* RunningApp::item(const QString& name) const {
    return window_ ? findVisible(window_->contentItem(), name) : nullptr;
}

bool RunningApp::waitForItem(const QString& name) const {
    return waitFor([&] { return item(name) != nullptr; });
}

void RunningApp::scrollTo(const QString& name) const {
    QQuickItem* target = item(name);
    if (!target) return;
    // Each enclosing Flickable is scrolled to centre the target, clamped to its range: with
    // contentHeight 1000, height 600 and the target's middle at 800, contentY would be 500 but is
    // clamped to 400.
    for (QQuickItem* up = target->parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable")) continue;
        auto* content = up->property("contentItem").value<QQuickItem*>();
        if (!content) continue;
        const qreal middle = target->mapToItem(content, QPointF(0, target->height() / 2)).y();
        const qreal most = std::max<qreal>(0, up->property("contentHeight").toReal() - up->height());
        up->setProperty("contentY", std::clamp<qreal>(middle - up->height() / 2, 0, most));
    }
    // Lets the new contentY take effect before a caller measures positions.
    QCoreApplication::processEvents();
}

void RunningApp::click(const QString& name) const {
    // A layout places its items on the next polish: until then they have no size.
    const bool placed = waitFor([&] {
        const QQuickItem* found = item(name);
        return found && found->width() > 0 && found->height() > 0;
    });
    ASSERT_TRUE(placed) << name.toStdString();
    scrollTo(name);
    // Until the layouts have settled after a scroll or a resize: the same spot
    // twice running, and in the window (a layout yet to follow a narrower
    // window holds still too, at a spot past its edge).
    QPointF at;
    // The result is not checked: if the spot never holds still, the click goes to the last spot
    // measured.
    waitFor([&] {
        const QQuickItem* target = item(name);
        const QPointF now = target ? target->mapToScene(QPointF(target->width() / 2, target->height() / 2)) : QPointF();
        const bool still = now == at && QRectF(QPointF(), window_->size()).contains(now);
        at = now;
        return still;
    });
    // A press and release at the scene point rounded to whole pixels.
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, at.toPoint());
}

void RunningApp::type(const QString& name, const QString& text) const {
    click(name);
    // The field itself, or the input inside a field's frame.
    ASSERT_TRUE(waitFor([&] {
        const QQuickItem* field = item(name);
        const QQuickItem* focused = window_->activeFocusItem();
        return focused && (focused == field || field->isAncestorOf(focused));
    })) << name.toStdString();
    // Each character is sent as a Latin-1 key click, which is why `text` is limited to ASCII.
    for (const QChar c : text) QTest::keyClick(window_, c.toLatin1());
}

void RunningApp::resizeTo(int width) const {
    window_->setWidth(width);
    bool swapped = false;
    // The lambda holds a reference to the local `swapped`, so it is disconnected before the
    // function returns.
    const auto connection = QObject::connect(window_, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window_->update();
    // Passes only once a frame has been swapped and the window reports the new width.
    EXPECT_TRUE(waitFor([&] { return swapped && window_->width() == width; })) << "no frame at width " << width;
    QObject::disconnect(connection);
}

namespace {

// Each visible named item with its place and size in the window, in tree order.
void listNamed(QQuickItem* item, std::vector<std::pair<QString, QRectF>>& named) {
    if (!item || !item->isVisible()) return;
    if (!item->objectName().isEmpty())
        named.emplace_back(item->objectName(), item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
    for (QQuickItem* child : item->childItems()) listNamed(child, named);
}

}  // namespace

bool RunningApp::waitStill() const {
    std::vector<std::pair<QString, QRectF>> before;
    // Each round forces a frame and snapshots every named item's scene rectangle; two equal
    // snapshots in a row mean stillness, while a missing frame or 100 changing ones give false.
    for (int frame = 0; frame < 100; ++frame) {
        bool swapped = false;
        const auto connection = QObject::connect(window_, &QQuickWindow::frameSwapped, [&] { swapped = true; });
        window_->update();
        const bool drawn = waitFor([&] { return swapped; });
        QObject::disconnect(connection);
        if (!drawn) return false;
        std::vector<std::pair<QString, QRectF>> now;
        listNamed(window_->contentItem(), now);
        // The first frame only seeds `before`, so at least two frames are drawn.
        if (frame > 0 && now == before) return true;
        before = std::move(now);
    }
    return false;
}

QString RunningApp::text(const QString& name) const {
    QQuickItem* found = item(name);
    // A missing item gives an empty string, the same as an item whose text is empty.
    return found ? plainText(found->property("text").toString()) : QString();
}

void RunningApp::screenshot(const QString& file) const {
    // A frame drawn after this point holds every change made before it.
    bool swapped = false;
    const auto connection = QObject::connect(window_, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window_->update();
    const bool drawn = waitFor([&] { return swapped; });
    QObject::disconnect(connection);
    ASSERT_TRUE(drawn) << "no frame for " << file.toStdString();
    // Grabbed only after the forced frame, so it shows the state set before this call.
    const QImage image = window_->grabWindow();
    ASSERT_FALSE(image.isNull());
    QDir().mkpath(screenshotFolder());
    EXPECT_TRUE(image.save(screenshotFolder() + "/" + file));
}

int RunningApp::pixelsOf(const QQuickItem* item, const std::function<bool(const QColor&)>& matches) const {
    const QImage image = window_->grabWindow();
    // Clipped to the image, so an item partly outside the window counts only its drawn pixels;
    // each true from `matches` adds one.
    const QRect area =
        item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect().intersected(image.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) count += matches(image.pixelColor(x, y));
    return count;
}

const SignInScreen& defaultSignIn() {
    // Object names in the order view, email, send, code, submit, home; each skin has its own set.
    static const SignInScreen screen{"loginView", "loginEmail", "loginSendCode", "loginCode", "loginSubmit", "contentView"};
    return screen;
}

const SignInScreen& zrSignIn() {
    static const SignInScreen screen{"zrLoginView", "zrLoginEmail", "zrLoginSend", "zrLoginCode", "zrLoginSubmit",
                                     "zrContentView"};
    return screen;
}

const SignInScreen& qvSignIn() {
    static const SignInScreen screen{"qvLoginView", "qvLoginEmail", "qvLoginSendCode", "qvLoginCode", "qvLoginSubmit",
                                     "qvHomeView"};
    return screen;
}

void requestCode(const RunningApp& app, const StandinProcess& account, const std::string& email,
                 const SignInScreen& screen) {
    ASSERT_TRUE(app.waitForItem(screen.view));
    app.type(screen.email, QString::fromStdString(email));
    // The send button is enabled only once the typed address is accepted, so the test waits rather
    // than clicking at once.
    ASSERT_TRUE(waitFor([&] { return app.item(screen.send)->isEnabled(); }));
    app.click(screen.send);
    ASSERT_TRUE(waitFor([&] { return !mailedCode(account, email).empty(); }))
        << "the stand-in mailed no code; the model says " << *app.model()->loginMessage;
}

void signIn(const RunningApp& app, const StandinProcess& account, const std::string& email, const SignInScreen& screen) {
    ASSERT_NO_FATAL_FAILURE(requestCode(app, account, email, screen));
    app.type(screen.code, QString::fromStdString(mailedCode(account, email)));
    ASSERT_TRUE(waitFor([&] { return app.item(screen.submit)->isEnabled(); }));
    app.click(screen.submit);
    // The home item named by the screen appears only after the code is accepted; the model's login
    // message explains a failure.
    ASSERT_TRUE(app.waitForItem(screen.home)) << "still signing in: " << *app.model()->loginMessage;
}

}  // namespace tabloom::test
