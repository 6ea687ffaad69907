/*
 * Shared scaffolding for the window tests. Desktop starts one virtual X server, a window manager
 * and the single QGuiApplication on the first shared() call, and offers helpers that spin Qt's
 * event loop. WindowFixture builds a real RemoteHUD over QtPipPlatform with a temporary Defaults
 * file and diagnostics log, then lets a test open the window and grab the screen.
 * OverlayStateFixture lays out an OverlayViewState with no window at all. Both skip when the
 * desktop is not ready, and both mark four first-use guides done before anything reads the
 * defaults.
 */
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QRasterWindow>
#include <QScreen>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "core/DiagFile.h"
#include "overlay/HUDDependencies.h"
#include "overlay/OverlayViewState.h"
#include "overlay/PipGuide.h"
#include "overlay/RemoteHUD.h"
#include "platform/desktop/AppLifecycle.h"
#include "platform/files/Defaults.h"
#include "shell/QtMainQueue.h"
#include "shell/QtPipPlatform.h"
#include "shell/QtTextMeasurer.h"
#include "support/TempDir.h"
#include "support/WindowManager.h"
#include "support/XvfbServer.h"

namespace tabloom::test {

// One virtual X server with a window manager and one application for the
// whole program: Qt allows a single application per process.
struct Desktop {
    // A 1280 by 800 virtual screen at 24 bits a pixel.
    XvfbServer xvfb{"1280x800x24"};
    std::unique_ptr<WindowManager> windowManager;
    std::unique_ptr<QGuiApplication> app;

    Desktop() {
        // An empty display means the server did not start. `app` then stays null, ready() is
        // false, and every fixture skips.
        if (xvfb.display().empty()) return;
        ::setenv("DISPLAY", xvfb.display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Before the application and any window of it.
        windowManager = std::make_unique<WindowManager>(xvfb.display());
        // Static because QGuiApplication keeps references to argc and argv, which must outlive it.
        static int argc = 1;
        static char name[] = "tabloom_window_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }

    // A function-local static, built on the first call and destroyed at program exit.
    static Desktop& shared() {
        static Desktop desktop;
        return desktop;
    }
    bool ready() const { return static_cast<bool>(app); }
    // Requires both that the window manager object exists and that it reports itself ready.
    bool managed() const { return windowManager && windowManager->ready(); }

    // Processes events for at least `ms`, in slices of up to 10 ms.
    static void settle(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Runs the event loop until `done` or 10 s.
    static bool runUntil(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Evaluates `done` once more, so true means the condition holds now, not merely that it
        // held at some earlier point.
        return done();
    }
};

// An ordinary decorated application window, filled with one colour.
class PlainWindow final : public QRasterWindow {
public:
    explicit PlainWindow(QColor fill) : fill_(fill) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), fill_); }

private:
    QColor fill_;
};

struct StubSourceView final : PipSourceView {
    bool isInWindow() const override { return true; }
};

// The real controller over the real window, on Qt's main queue.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Desktop::shared().ready()) GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(Desktop::shared().managed()) << "the window manager did not start";
        // The main queue wraps the shared application, so queued work runs when the tests spin its
        // event loop.
        main = std::make_shared<QtMainQueue>(Desktop::shared().app.get());
        for (auto key : {PipGuide::guideDoneKey, PipGuide::majsoulBlockGuideDoneKey, PipGuide::stripGuideDoneKey,
                         PipGuide::ddzMiniGuideDoneKey})
            defaults->set(std::string(key), true);
        // The platform must exist before the HUD, because hudDependencies takes it.
        platform = std::make_shared<QtPipPlatform>(defaults, measurer);
        hud = RemoteHUD::make(test::hudDependencies(platform, lifecycle, main, defaults, measurer, diag.get()));
        // Records each change of activity in order, for tests to inspect.
        hud->onActiveChange = [this](bool up) { activeChanges.push_back(up); };
        hud->configure(source);
    }
    void TearDown() override {
        // `hud` is null when SetUp skipped or failed early. The 50 ms settle lets pending events
        // drain.
        if (hud) hud->stop();
        Desktop::settle(50);
        // PipGuide::blockGame is a static that a test may change, so it is reset to texas before
        // the next test.
        PipGuide::blockGame = PipGuide::BlockGame::texas;
    }

    bool open() {
        hud->start();
        // Waits up to 10 s for the HUD to be active and its window exposed. On failure it logs the
        // three flags. Either way it then settles for 300 ms.
        const bool up = Desktop::runUntil([&] { return hud->isActive() && platform->window()->isExposed(); });
        if (!up)
            ADD_FAILURE() << "active " << hud->isActive() << ", visible " << platform->window()->isVisible()
                          << ", exposed " << platform->window()->isExposed();
        Desktop::settle(300);
        return up;
    }
    FloatingWindow& window() { return *platform->window(); }
    // Whether the controller's log holds a line containing `part`, waiting for
    // the log's own thread to write it.
    bool logged(const std::string& part) {
        // Reopens the log on each poll so that lines appended since the last read are seen.
        return Desktop::runUntil([&] {
            std::ifstream file(diag->url());
            for (std::string line; std::getline(file, line);)
                if (line.find(part) != std::string::npos) return true;
            return false;
        });
    }
    const OverlayViewState& content() { return hud->content(); }

    // What the screen shows now, in device-independent pixels.
    static QImage screen() {
        QScreen* s = QGuiApplication::primaryScreen();
        // grabWindow(0) grabs the whole screen; converting to RGB32 gives every comparison one
        // pixel format.
        return s->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    }
    QImage windowShot() { return screen().copy(window().geometry()); }

    static std::filesystem::path screenshotDir() {
        // Lives under the build directory and is created on demand.
        auto dir = std::filesystem::path(TABLOOM_BINARY_DIR) / "window-screenshots";
        std::filesystem::create_directories(dir);
        return dir;
    }

    TempDir dir;
    std::shared_ptr<plat::Defaults> defaults = std::make_shared<plat::Defaults>(dir.path() / "standard.json");
    std::unique_ptr<DiagFile> diag = std::make_unique<DiagFile>(dir.path() / "logs");
    QtTextMeasurer measurer;
    plat::QueuePtr main;
    std::shared_ptr<plat::DrivenAppLifecycle> lifecycle = std::make_shared<plat::DrivenAppLifecycle>();
    std::shared_ptr<QtPipPlatform> platform;
    std::shared_ptr<StubSourceView> source = std::make_shared<StubSourceView>();
    std::shared_ptr<RemoteHUD> hud;
    std::vector<bool> activeChanges;
};

// The floating window's state off the screen, every first-use guide done,
// measured by the program's own measurer: `show` lays `frame` out in
// `layout` at `bounds` as the window would.
class OverlayStateFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Desktop::shared().ready()) GTEST_SKIP() << "no Xvfb";
        for (auto key : {PipGuide::guideDoneKey, PipGuide::majsoulBlockGuideDoneKey, PipGuide::stripGuideDoneKey,
                         PipGuide::ddzMiniGuideDoneKey})
            defaults->set(std::string(key), true);
        state.loadView();
    }

    void show(const HUDFrame& frame, PipLayout layout, Size bounds) {
        state.setLayoutMode(layout);
        state.current = frame;
        state.apply(frame);
        state.layoutPass(bounds);
    }

    TempDir dir;
    std::shared_ptr<plat::Defaults> defaults = std::make_shared<plat::Defaults>(dir.path() / "standard.json");
    QtTextMeasurer measurer;
    OverlayViewState state{defaults, "mx", measurer};
};

}  // namespace tabloom::test
