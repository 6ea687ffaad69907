#pragma once

#include <QBackingStore>
#include <QImage>
#include <QWindow>
#include <string>

#include "shell/OffscreenScene.h"
#include "shell/WindowBackground.h"

class QFocusEvent;
class QQuickItem;
class QQuickWindow;

namespace tabloom {

class MainWindowSize;
class SceneKeyboard;

// The main window: a plain X window that shows, through a buffer of its
// own, the frames of an offscreen Qt Quick scene. The scene is laid out and
// drawn at the window's size brought within its limits, a size the program
// sets: another program's resize, whenever it lands, sizes no buffer beyond
// them, and every resize, maximise or expose is answered with a frame of
// the size the window has then. Input that reaches the window goes to the
// scene.
class MainWindow final : public QWindow {
    Q_OBJECT
public:
    // On the X display named `display` ("" for $DISPLAY).
    explicit MainWindow(const std::string& display);
    ~MainWindow() override;

    QQuickWindow& scene() { return scene_.window(); }
    QQuickItem* contentItem();
    bool canDraw() const { return scene_.isReady(); }
    // Shows the scene as it is now, when it has changed since the last frame.
    void drawNow() { draw(); }
    // The last frame shown, as the screen shows it.
    const QImage& frame() const { return frame_; }
    QObject* focusObject() const override;
    // What a screen reader finds of the window (MainWindowAccessible).
    QAccessibleInterface* accessibleRoot() const override;

signals:
    void frameShown();
    // The user (or the window manager for them) asked to close the window.
    void closeAsked();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QSize drawnSize() const;
    void tellFocusedItem(const QFocusEvent& event);
    void drawSoon();
    void draw();
    bool drawnAnew();
    void showFrame();
    void followPlace();

    OffscreenScene scene_{*this};
    MainWindowSize* size_ = nullptr;
    SceneKeyboard* keyboard_ = nullptr;
    QBackingStore store_{this};
    WindowBackground background_{*this};
    // The X server shows the first frame where nothing was drawn yet.
    bool firstFrameBehind_ = false;
    QImage frame_;
    // The scene has changed since the last frame.
    bool stale_ = true;
    bool drawQueued_ = false;
};

}  // namespace tabloom
