// The application's real window in-process: the real Main.qml over the real
// session model, signed in against the account stand-in on a virtual X
// server, driven by object name and mouse clicks. Each page it passes is
// written as a PNG under build/<preset>/ui-screenshots.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

#include "app/VirtualDisplay.h"
#include "overlay/RemoteHUD.h"
#include "platform/BroadcastLauncher.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "session/AppModel.h"
#include "shell/AppModelBridge.h"
#include "shell/AppRootActions.h"
#include "shell/QtAppLifecycle.h"
#include "shell/QtPipPlatform.h"
#include "shell/QtTextMeasurer.h"
#include "shell/qml/PageModelAdapter.h"
#include "support/StandinProcess.h"
#include "support/TempDir.h"
#include "ui/common/RootHooks.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using test::application;
using test::waitFor;

const QString screenshots = QString(TABLOOM_BINARY_DIR) + "/ui-screenshots";

// The application's Info.plist, ready, in the default skin, signing in at `accountPort`.
std::shared_ptr<const plat::Bundle> readyBundle(std::uint16_t accountPort) {
    const auto shipped = plat::Bundle::fromPlistFile(std::filesystem::path(TABLOOM_APP_DIR) / "tabloom" / "Info.plist");
    if (!shipped) return nullptr;
    auto values = shipped->values();
    values["TabloomEnvironmentReady"] = std::string("YES");
    values["TabloomBrand"] = std::string("");
    values["TabloomX9Endpoint"] = "ws://127.0.0.1:" + std::to_string(accountPort) + "/ws";
    return std::make_shared<const plat::Bundle>(std::move(values));
}

// The visible item named `name` under `item`, depth first.
QQuickItem* findVisible(QQuickItem* item, const QString& name) {
    if (!item || !item->isVisible()) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findVisible(child, name)) return found;
    return nullptr;
}

// The code the account stand-in "mailed" to `email`; empty until it has.
std::string mailedCode(const test::StandinProcess& account, const std::string& email) {
    const std::string prefix = "verify_code " + email + " ";
    for (const auto& line : account.lines())
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return "";
}

// The real program's wiring, as its main() makes it, with the window loaded.
class RunningApp {
public:
    RunningApp() : lifecycle_(new QtAppLifecycle(application())) {
        hud_ = RemoteHUD::make({.platform = std::make_shared<QtPipPlatform>(plat::Defaults::standard(), measurer_),
                                .lifecycle = lifecycle_->lifecycle(),
                                .mainQueue = plat::mainQueue(),
                                .defaults = plat::Defaults::standard(),
                                .brand = "",
                                .measurer = &measurer_,
                                .diagFile = nullptr});
        RemoteHUD::setShared(hud_);
        AppModelServices services;
        services.mainQueue = plat::mainQueue();
        services.lifecycle = lifecycle_->lifecycle();
        services.overlay = hud_;
        model_ = AppModel::make(std::move(services));
        hooks_ = std::make_shared<RootHooks>(model_->loginRequired, *lifecycle_->lifecycle(),
                                             std::make_shared<AppRootActions>(model_, hud_));
        PageModelAdapter::setShared({.model = model_,
                                     .hooks = hooks_,
                                     .launcher = std::make_shared<plat::BroadcastLauncher>(
                                         std::filesystem::path(TABLOOM_APP_DIR) / "tabloom_broadcast" / "tabloom_broadcast",
                                         std::vector<std::string>{}),
                                     .starter = nullptr,
                                     .arguments = {}});
        bridge_ = std::make_unique<AppModelBridge>(model_);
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

    ~RunningApp() {
        engine_.reset();
        lifecycle_->terminateAndFlush(500ms);
        PageModelAdapter::setShared({});
        RemoteHUD::setShared(nullptr);
        bridge_.reset();
        delete lifecycle_;
    }

    QQuickWindow* window() const { return window_; }
    bool isActive() const { return active_; }
    QQuickItem* item(const QString& name) const { return window_ ? findVisible(window_->contentItem(), name) : nullptr; }
    bool waitForItem(const QString& name) const {
        return waitFor([&] { return item(name) != nullptr; });
    }

    // A click at the middle of the named item, through the window system's input.
    void click(const QString& name) const {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    }

    // Clicks into the named field and types `text` (ASCII) on the keyboard.
    void type(const QString& name, const QString& text) const {
        click(name);
        ASSERT_TRUE(waitFor([&] { return item(name)->hasActiveFocus(); })) << name.toStdString();
        for (const QChar c : text) QTest::keyClick(window_, c.toLatin1());
    }

    QString text(const QString& name) const {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }

    // Lets the page settle, then writes the window as it is drawn.
    void screenshot(const QString& file) const {
        waitFor([] { return false; }, 400ms);
        const QImage image = window_->grabWindow();
        ASSERT_FALSE(image.isNull());
        QDir().mkpath(screenshots);
        EXPECT_TRUE(image.save(screenshots + "/" + file));
    }

    std::shared_ptr<AppModel> model() const { return model_; }

private:
    QtAppLifecycle* lifecycle_;
    QtTextMeasurer measurer_;
    std::shared_ptr<RemoteHUD> hud_;
    std::shared_ptr<AppModel> model_;
    std::shared_ptr<RootHooks> hooks_;
    std::unique_ptr<AppModelBridge> bridge_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;
    bool active_ = false;
};

class SignInFlow : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home_.path() / "data").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home_.path() / "config").string()));
        const auto bundle = readyBundle(account_.port);
        ASSERT_NE(bundle, nullptr) << "no Info.plist in " << TABLOOM_APP_DIR;
        plat::Bundle::setMain(bundle);
    }
    void TearDown() override { plat::Bundle::setMain(nullptr); }

    test::TempDir home_;
    test::StandinProcess account_{{"--service", "account", "--scenario-json", "{}"}};
};

TEST_F(SignInFlow, SendsTheCodeSignsInWithItAndShowsTheHomePage) {
    const std::string email = "player@example.com";
    RunningApp app;
    ASSERT_TRUE(app.isActive());

    ASSERT_TRUE(app.waitForItem("loginView"));
    app.screenshot("signin-1-sign-in.png");
    EXPECT_FALSE(app.item("loginSendCode")->isEnabled()) << "no address yet";
    EXPECT_FALSE(app.item("loginSubmit")->isEnabled());

    app.type("loginEmail", QString::fromStdString(email));
    ASSERT_TRUE(waitFor([&] { return app.item("loginSendCode")->isEnabled(); }));
    app.click("loginSendCode");
    ASSERT_TRUE(waitFor([&] { return !mailedCode(account_, email).empty(); }))
        << "the stand-in mailed no code; the model says " << *app.model()->loginMessage;
    ASSERT_TRUE(waitFor([&] { return app.item("loginMessage") != nullptr; }));
    EXPECT_TRUE(app.text("loginMessage").contains("已发送")) << app.text("loginMessage").toStdString();
    app.screenshot("signin-2-code-sent.png");

    app.type("loginCode", QString::fromStdString(mailedCode(account_, email)));
    ASSERT_TRUE(waitFor([&] { return app.item("loginSubmit")->isEnabled(); }));
    app.screenshot("signin-3-code-entered.png");
    app.click("loginSubmit");

    ASSERT_TRUE(app.waitForItem("contentView")) << "still on " << app.text("loginMessage").toStdString();
    EXPECT_FALSE(app.model()->loginRequired.get());
    EXPECT_EQ(app.item("loginView"), nullptr);
    ASSERT_TRUE(app.waitForItem("homeAccount"));
    EXPECT_FALSE(app.text("homeAccount").isEmpty());
    app.screenshot("signin-4-home.png");
}

TEST_F(SignInFlow, AWrongCodeKeepsTheSignInPageWithTheServersMessage) {
    const std::string email = "other@example.com";
    RunningApp app;
    ASSERT_TRUE(app.isActive());
    ASSERT_TRUE(app.waitForItem("loginView"));
    app.type("loginEmail", QString::fromStdString(email));
    ASSERT_TRUE(waitFor([&] { return app.item("loginSendCode")->isEnabled(); }));
    app.click("loginSendCode");
    ASSERT_TRUE(waitFor([&] { return !mailedCode(account_, email).empty(); }));

    const std::string wrong = mailedCode(account_, email) == "000000" ? "111111" : "000000";
    app.type("loginCode", QString::fromStdString(wrong));
    ASSERT_TRUE(waitFor([&] { return app.item("loginSubmit")->isEnabled(); }));
    app.click("loginSubmit");
    ASSERT_TRUE(waitFor([&] { return !app.text("loginMessage").contains("已发送") && app.item("loginMessage"); }));
    EXPECT_TRUE(app.model()->loginRequired.get());
    EXPECT_NE(app.item("loginView"), nullptr);
    app.screenshot("signin-5-wrong-code.png");
}

}  // namespace
}  // namespace tabloom
