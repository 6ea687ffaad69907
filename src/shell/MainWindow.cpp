#include "shell/MainWindow.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <utility>

#include "shell/MainWindowAccessible.h"
#include "shell/MainWindowSize.h"
#include "shell/SceneKeyboard.h"

namespace tabloom {
namespace {

// A phone-sized column; lower where the desktop is lower (MainWindowSize).
constexpr QSize startSize{430, 860};

// What the user does in the window is the scene's to handle.
bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
        case QEvent::InputMethodQuery:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel: return true;
        default: return false;
    }
}

}  // namespace

MainWindow::MainWindow(const std::string& display) {
    setSurfaceType(QSurface::RasterSurface);
    setTitle(QGuiApplication::applicationDisplayName());
    MainWindowAccessible::install();
    resize(startSize);
    create();
    // Where the window is larger than what is drawn (until another program's
    // resize beyond the limits is answered), the X server fills it plainly.
    background_.black();
    size_ = new MainWindowSize(*this, display);
    connect(size_, &MainWindowSize::limitsChanged, this, &MainWindow::drawSoon);
    connect(&scene_, &OffscreenScene::changed, this, [this] {
        stale_ = true;
        drawSoon();
    });
    // Input methods and the application ask the focus window for the item that has the keyboard.
    connect(&scene(), &QWindow::focusObjectChanged, this, &QWindow::focusObjectChanged);
    connect(this, &QWindow::screenChanged, &scene(), &QWindow::setScreen);
    keyboard_ = new SceneKeyboard(scene());
    scene().setScreen(screen());
    followPlace();
    // The scene's root holds the keyboard for good; see tellFocusedItem.
    // Qt Quick grants it only while no window of the program is active, as
    // now, before this one is shown.
    contentItem()->setFocus(true);
}

// This Qt gives an offscreen scene's items the keyboard only while no window
// is active, so the scene keeps it throughout, and the item that has it
// hears when the window gains or loses it, as in a window of its own: its
// caret shows only in the active window, and its input is committed as it
// loses it.
void MainWindow::tellFocusedItem(const QFocusEvent& event) {
    QQuickItem* focused = scene().activeFocusItem();
    if (!focused) return;
    QFocusEvent told(event.type(), event.reason());
    QCoreApplication::sendEvent(focused, &told);
}

MainWindow::~MainWindow() = default;

QQuickItem* MainWindow::contentItem() { return scene().contentItem(); }

QAccessibleInterface* MainWindow::accessibleRoot() const {
    return QAccessible::queryAccessibleInterface(const_cast<MainWindow*>(this));
}

QObject* MainWindow::focusObject() const { return const_cast<OffscreenScene&>(scene_).window().focusObject(); }

QSize MainWindow::drawnSize() const { return size_ ? size_->drawnSize(size()) : size(); }

bool MainWindow::event(QEvent* event) {
    if (isInput(event->type())) {
        const bool key = event->type() == QEvent::KeyPress;
        if (key && keyboard_->takeFirst(*static_cast<QKeyEvent*>(event))) return true;
        // The scene tells whether an item took the key.
        if (key) event->setAccepted(false);
        QCoreApplication::sendEvent(&scene(), event);
        if (key && !event->isAccepted()) event->setAccepted(keyboard_->takeUnhandled(*static_cast<QKeyEvent*>(event)));
        return true;
    }
    switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut: tellFocusedItem(*static_cast<QFocusEvent*>(event)); break;
        case QEvent::UpdateRequest:
            // The answer first; the frame follows at the size it brings.
            if (size_ && size_->awaitsAnswer()) {
                drawQueued_ = false;
            } else {
                draw();
            }
            return true;
        case QEvent::Move: followPlace(); break;
        default: break;
    }
    return QWindow::event(event);
}

// The scene's items map to the screen as the window's own do.
void MainWindow::followPlace() { scene().setPosition(position()); }

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWindow::resizeEvent(event);
    drawSoon();
}

// Before the window is mapped: its first frame is drawn and left with the
// X server, which shows it as the window appears, however long the program
// takes to hear that it did.
void MainWindow::showEvent(QShowEvent* event) {
    QWindow::showEvent(event);
    if (!frame_.isNull() || !drawnAnew()) return;
    background_.show(frame_);
    firstFrameBehind_ = true;
}

// The last frame at once, and a new one when the size or the scene changed:
// the scene may take a while to draw on a loaded machine.
void MainWindow::exposeEvent(QExposeEvent*) {
    if (!isExposed()) return;
    showFrame();
    drawSoon();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QWindow::closeEvent(event);
    emit closeAsked();
}

void MainWindow::drawSoon() {
    if (drawQueued_) return;
    drawQueued_ = true;
    requestUpdate();
}

// A frame at the size the window has now (drawnSize), drawn anew when the
// scene or the size changed, then shown whole.
void MainWindow::draw() {
    drawQueued_ = false;
    if (!isExposed() || !drawnAnew()) return;
    showFrame();
    emit frameShown();
}

// False when the scene could not be drawn.
bool MainWindow::drawnAnew() {
    const QSize points = drawnSize();
    if (!stale_ && frame_.deviceIndependentSize().toSize() == points && frame_.devicePixelRatio() == devicePixelRatio())
        return true;
    // A change while it is drawn asks for another.
    stale_ = false;
    QImage drawn = scene_.draw(points, devicePixelRatio());
    if (drawn.isNull()) return false;
    frame_ = std::move(drawn);
    return true;
}

// The last frame drawn, at the window's top left, black where it is smaller.
void MainWindow::showFrame() {
    if (frame_.isNull()) return;
    const QSize points = drawnSize();
    const QRect area(QPoint(), points);
    if (store_.size() != points) store_.resize(points);
    store_.beginPaint(area);
    {
        QPainter painter(store_.paintDevice());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(area, Qt::black);
        painter.drawImage(QPoint(), frame_);
    }
    store_.endPaint();
    store_.flush(area);
    if (std::exchange(firstFrameBehind_, false)) background_.black();
}

}  // namespace tabloom
