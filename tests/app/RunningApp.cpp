#include "app/RunningApp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTest>

#include "overlay/RemoteHUD.h"
#include "platform/BroadcastLauncher.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "session/AppModel.h"
#include "shared/LoopbackProtocol.h"
#include "shell/AppModelBridge.h"
#include "shell/QtAppLifecycle.h"
#include "shell/QtPipPlatform.h"
#include "shell/qml/PageModelAdapter.h"
#include "support/StandinProcess.h"

namespace tabloom::test {

using namespace std::chrono_literals;

QString screenshotFolder() { return QString(TABLOOM_BINARY_DIR) + "/ui-screenshots"; }

std::shared_ptr<const plat::Bundle> readyBundle(std::uint16_t accountPort,
                                                const std::map<std::string, std::string>& changes) {
    const auto shipped = plat::Bundle::fromPlistFile(std::filesystem::path(TABLOOM_APP_DIR) / "tabloom" / "Info.plist");
    if (!shipped) return nullptr;
    auto values = shipped->values();
    values["TabloomEnvironmentReady"] = std::string("YES");
    values["TabloomBrand"] = std::string("");
    values["TabloomX9Endpoint"] = "ws://127.0.0.1:" + std::to_string(accountPort) + "/ws";
    for (const auto& [key, value] : changes) values[key] = value;
    return std::make_shared<const plat::Bundle>(std::move(values));
}

QQuickItem* findVisible(QQuickItem* item, const QString& name) {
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

RunningApp::RunningApp(std::shared_ptr<plat::BroadcastLauncher> launcher)
    : lifecycle_(new QtAppLifecycle(application())),
      pip_(std::make_shared<QtPipPlatform>(plat::Defaults::standard(), measurer_)) {
    session_ = AppSession::make(pip_, measurer_, *lifecycle_, "", true);
    if (!launcher)
        launcher = std::make_shared<plat::BroadcastLauncher>(
            std::filesystem::path(TABLOOM_APP_DIR) / "tabloom_broadcast" / "tabloom_broadcast",
            plat::BroadcastLauncher::tiedArguments(Loopback::port()));
    PageModelAdapter::setShared(
        {.model = session_.model, .hooks = session_.hooks, .launcher = std::move(launcher), .starter = nullptr, .arguments = {}});
    bridge_ = std::make_unique<AppModelBridge>(session_.model);
    engine_ = std::make_unique<QQmlApplicationEngine>();
    engine_->rootContext()->setContextProperty("appModel", bridge_.get());
    engine_->addImportPath("qrc:/qt/qml");
    engine_->load(QUrl("qrc:/qt/qml/Tabloom/Main.qml"));
    if (!engine_->rootObjects().isEmpty()) window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().first());
    // Typing goes to the active window; without a window manager nobody else activates it.
    if (window_) {
        window_->requestActivate();
        active_ = QTest::qWaitForWindowActive(window_);
    }
}

RunningApp::~RunningApp() {
    engine_.reset();
    lifecycle_->terminateAndFlush(500ms);
    PageModelAdapter::setShared({});
    RemoteHUD::setShared(nullptr);
    bridge_.reset();
    delete lifecycle_;
}

QQuickItem* RunningApp::item(const QString& name) const {
    return window_ ? findVisible(window_->contentItem(), name) : nullptr;
}

bool RunningApp::waitForItem(const QString& name) const {
    return waitFor([&] { return item(name) != nullptr; });
}

void RunningApp::click(const QString& name) const {
    // A layout places its items on the next polish: until then they have no size.
    const bool placed = waitFor([&] {
        const QQuickItem* found = item(name);
        return found && found->width() > 0 && found->height() > 0;
    });
    ASSERT_TRUE(placed) << name.toStdString();
    QQuickItem* target = item(name);
    const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, at.toPoint());
}

void RunningApp::type(const QString& name, const QString& text) const {
    click(name);
    ASSERT_TRUE(waitFor([&] { return item(name)->hasActiveFocus(); })) << name.toStdString();
    for (const QChar c : text) QTest::keyClick(window_, c.toLatin1());
}

QString RunningApp::text(const QString& name) const {
    QQuickItem* found = item(name);
    return found ? found->property("text").toString() : QString();
}

void RunningApp::screenshot(const QString& file) const {
    // A frame drawn after this point holds every change made before it.
    bool swapped = false;
    const auto connection = QObject::connect(window_, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window_->update();
    const bool drawn = waitFor([&] { return swapped; });
    QObject::disconnect(connection);
    ASSERT_TRUE(drawn) << "no frame for " << file.toStdString();
    const QImage image = window_->grabWindow();
    ASSERT_FALSE(image.isNull());
    QDir().mkpath(screenshotFolder());
    EXPECT_TRUE(image.save(screenshotFolder() + "/" + file));
}

void requestCode(const RunningApp& app, const StandinProcess& account, const std::string& email) {
    ASSERT_TRUE(app.waitForItem("loginView"));
    app.type("loginEmail", QString::fromStdString(email));
    ASSERT_TRUE(waitFor([&] { return app.item("loginSendCode")->isEnabled(); }));
    app.click("loginSendCode");
    ASSERT_TRUE(waitFor([&] { return !mailedCode(account, email).empty(); }))
        << "the stand-in mailed no code; the model says " << *app.model()->loginMessage;
}

void signIn(const RunningApp& app, const StandinProcess& account, const std::string& email) {
    ASSERT_NO_FATAL_FAILURE(requestCode(app, account, email));
    app.type("loginCode", QString::fromStdString(mailedCode(account, email)));
    ASSERT_TRUE(waitFor([&] { return app.item("loginSubmit")->isEnabled(); }));
    app.click("loginSubmit");
    ASSERT_TRUE(app.waitForItem("contentView")) << "still on " << app.text("loginMessage").toStdString();
}

}  // namespace tabloom::test
