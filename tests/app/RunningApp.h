#pragma once

#include <QString>
#include <QStringList>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/VirtualDisplay.h"
#include "shell/AppSession.h"
#include "shell/QtTextMeasurer.h"

class QQmlApplicationEngine;

namespace tabloom::test {
struct SceneWindow;
}
class QQmlEngine;

namespace tabloom {

class AppModel;
class QtAppLifecycle;
class QtPipPlatform;
class RemoteHUD;

namespace plat {
class Bundle;
class BroadcastLauncher;
}  // namespace plat

namespace test {

class StandinProcess;

// Where the in-process tests write what they draw.
QString screenshotFolder();

// The capture link's port of every app in this test process: the program reads
// the port from its bundle once per process, so each bundle must name the same.
std::uint16_t appLoopbackPort();

// The application's Info.plist, ready, in the default skin, signing in at
// `accountPort`, its capture link on appLoopbackPort(), with `changes` on top.
std::shared_ptr<const plat::Bundle> readyBundle(std::uint16_t accountPort,
                                                const std::map<std::string, std::string>& changes = {});

// The capture program on its test pattern, sending to `loopbackPort`. The
// launcher hands the child no bundle of ours; env gives it one, written into `dir`.
std::shared_ptr<plat::BroadcastLauncher> patternLauncher(const std::filesystem::path& dir, std::uint16_t loopbackPort);

// Every warning `engine` gives from now on.
std::shared_ptr<QStringList> recordWarnings(QQmlEngine& engine);

// The visible item named `name` under `item`, depth first.
QQuickItem* findVisible(QQuickItem* item, const QString& name);

// The code the account stand-in "mailed" to `email`; empty until it has.
std::string mailedCode(const StandinProcess& account, const std::string& email);

// The real program's wiring, as its main() makes it, with the window loaded.
// Without a launcher of the test's own, the record button starts the built
// capture program as the shipped one does.
class RunningApp {
public:
    // `brand` names the floating window's skin; the screens take theirs from the bundle.
    explicit RunningApp(std::shared_ptr<plat::BroadcastLauncher> launcher = nullptr, const std::string& brand = "");
    ~RunningApp();
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    QQuickWindow* window() const { return window_; }
    bool isActive() const { return active_; }
    QQuickItem* item(const QString& name) const;
    bool waitForItem(const QString& name) const;
    // Every warning the QML engine gave since the window was loaded.
    const QStringList& qmlWarnings() const { return *warnings_; }

    // Scrolls the flickables around the named item until its middle is in the window.
    void scrollTo(const QString& name) const;
    // A click at the middle of the named item, through the window system's input,
    // scrolled into view first.
    void click(const QString& name) const;
    // Clicks into the named field and types `text` (ASCII) on the keyboard.
    void type(const QString& name, const QString& text) const;
    // Lets the window lay out and draw at `width`, as a user's resize would.
    void resizeTo(int width) const;
    // Until two frames in a row place every visible named item alike: the
    // page stands still after a resize or a scroll, so that a press through
    // the X server, which comes later, finds the item where it was measured.
    bool waitStill() const;
    // The named text as a user reads it: without the joiners drawn for line breaking.
    QString text(const QString& name) const;
    // Writes the window once its current state is drawn.
    void screenshot(const QString& file) const;
    // How many pixels of `item`, as the window draws it now, are of a colour `matches` takes.
    int pixelsOf(const QQuickItem* item, const std::function<bool(const QColor&)>& matches) const;

    std::shared_ptr<AppModel> model() const { return session_.model; }
    std::shared_ptr<RemoteHUD> hud() const { return session_.hud; }
    // The floating window's desktop side.
    QtPipPlatform& pip() const { return *pip_; }

private:
    QtAppLifecycle* lifecycle_;
    QtTextMeasurer measurer_;
    std::shared_ptr<QtPipPlatform> pip_;
    AppSession session_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    std::unique_ptr<SceneWindow> scene_;
    QQuickWindow* window_ = nullptr;
    bool active_ = false;
    std::shared_ptr<QStringList> warnings_;
};

// The named items of a skin's sign-in page and the home page it leads to.
struct SignInScreen {
    QString view, email, send, code, submit, home;
};
const SignInScreen& defaultSignIn();
const SignInScreen& zrSignIn();
const SignInScreen& qvSignIn();

// Types `email` on the sign-in page and asks for a code; fails unless the
// account stand-in mails one.
void requestCode(const RunningApp& app, const StandinProcess& account, const std::string& email,
                 const SignInScreen& screen = defaultSignIn());
// The whole sign-in with the mailed code, up to the home page.
void signIn(const RunningApp& app, const StandinProcess& account, const std::string& email,
            const SignInScreen& screen = defaultSignIn());

}  // namespace test
}  // namespace tabloom
