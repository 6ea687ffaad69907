#include "shell/FloatingWindow.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "overlay/OverlayViewState.h"
#include "platform/base/Clock.h"
#include "shell/FloatingWindowAccessible.h"
#include "shell/OverlayPainter.h"

namespace tabloom {

FloatingWindow::FloatingWindow(OverlayViewState& content, const TextMeasurer& measurer)
    : content_(content), measurer_(measurer), shownLayout_(content.layoutMode()) {
    setSurfaceType(QSurface::RasterSurface);
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setTitle(QStringLiteral("Tabloom"));
    FloatingWindowAccessible::install();
    const Size preferred = content.preferredContentSize;
    resize(static_cast<int>(preferred.width), static_cast<int>(preferred.height));
    connect(this, &QWindow::screenChanged, this, &FloatingWindow::watchScreen);
    watchScreen(screen());
    lookAgain_.setSingleShot(true);
    lookAgain_.setTimerType(Qt::PreciseTimer);
    connect(&lookAgain_, &QTimer::timeout, this, &FloatingWindow::holdToLimits);
}

QString FloatingWindow::shownText() const { return overlayText(content_); }

QAccessibleInterface* FloatingWindow::accessibleRoot() const {
    return QAccessible::queryAccessibleInterface(const_cast<FloatingWindow*>(this));
}

// The largest size follows the screen the window is on.
void FloatingWindow::watchScreen(QScreen* screen) {
    disconnect(screenArea_);
    screenAreaChanged();
    if (screen)
        screenArea_ = connect(screen, &QScreen::availableGeometryChanged, this, &FloatingWindow::screenAreaChanged);
}

// A window the new limits leave outside is held to them as after a resize.
void FloatingWindow::screenAreaChanged() {
    applyLimits();
    if (!isVisible()) return;
    holdToLimits();
    if (shownSize() != laidOut_) relayout();
}

PipSizeLimits FloatingWindow::limits(PipLayout layout, const QScreen* screen) {
    // Without a screen only the layout's own limits hold.
    QRect area(0, 0, 1 << 20, 1 << 20);
    if (screen) area = screen->availableGeometry();
    return PipSizeLimits::of(layout, {static_cast<double>(area.width()), static_cast<double>(area.height())});
}

QSize FloatingWindow::fitted(PipLayout layout, int width, const QScreen* screen) {
    const Size size = limits(layout, screen).fitted(width);
    return {static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height))};
}

QSize FloatingWindow::constrained(int width) const { return fitted(shownLayout_, width, screen()); }

namespace {

Size points(QSize size) { return {static_cast<double>(size.width()), static_cast<double>(size.height())}; }

QRect pixels(const Rect& r) { return QRectF(r.x, r.y, r.width, r.height).toAlignedRect(); }

}  // namespace

// Another program, or a window manager that ignores the hints, may give the
// window any size up to 65535 square. The content is laid out and painted
// at the window's size while it keeps the limits, else at the nearest size
// that does, which the window asked for: nothing is drawn or held past the
// largest size meanwhile.
QSize FloatingWindow::shownSize() const {
    if (limits(shownLayout_, screen()).holds(points(size()))) return size();
    return constrained(width());
}

PipChrome FloatingWindow::chrome() const { return PipChrome::forWindow(shownLayout_, points(shownSize())); }

QRect FloatingWindow::closeRect() const { return pixels(chrome().close); }
QRect FloatingWindow::gripRect() const { return pixels(chrome().grip); }

void FloatingWindow::contentChanged() {
    if (content_.layoutMode() != shownLayout_) {
        shownLayout_ = content_.layoutMode();
        // The new limits first: the window manager holds the new geometry to them.
        applyLimits();
        place();
    }
    // The overlay laid the content out already; the window's own pass, for
    // its current size, waits for the paint the frames of this turn share.
    layoutQueued_ = true;
    paintSoon();
}

void FloatingWindow::place() {
    if (placement) setGeometry(placement(shownLayout_));
}

void FloatingWindow::applyLimits() { hints_.apply(limits(shownLayout_, screen())); }

void FloatingWindow::relayout() {
    layoutQueued_ = false;
    laidOut_ = shownSize();
    const Size reported = content_.layoutPass(points(laidOut_));
    if (onLayout) onLayout(reported);
    requestUpdate();
    paintSoon();
}

// Advice is only worth anything at once: paint as soon as the work already
// queued is done rather than on the window system's next update tick. Frames
// shown meanwhile share that one paint, which shows the last of them.
void FloatingWindow::paintSoon() {
    if (paintQueued_) return;
    paintQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (layoutQueued_) relayout();
            paintQueued_ = false;
            if (!isExposed()) return;
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(this, &request);
        },
        Qt::QueuedConnection);
}

bool FloatingWindow::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::UpdateRequest: paint(); return true;
        case QEvent::Enter:
        case QEvent::Leave:
            hovered_ = event->type() == QEvent::Enter;
            requestUpdate();
            break;
        default: break;
    }
    return QWindow::event(event);
}

void FloatingWindow::exposeEvent(QExposeEvent*) { paint(); }

void FloatingWindow::paint() {
    if (!isExposed()) return;
    const QRect area(QPoint(), shownSize());
    // The backing store holds what is painted, never the window's own size.
    if (store_.size() != area.size()) store_.resize(area.size());
    store_.beginPaint(area);
    {
        QPainter painter(store_.paintDevice());
        // The window has no transparency: the content's translucent
        // background lies over black, as over the picture of a video window.
        painter.fillRect(area, Qt::black);
        paintOverlay(painter, content_, measurer_);
        paintChrome(painter);
    }
    store_.endPaint();
    store_.flush(area);
    ++paintCount_;
    // A screen reader hears the new text once it is on the screen.
    if (!QAccessible::isActive()) return;
    if (QString shown = shownText(); shown != toldText_) {
        toldText_ = std::move(shown);
        QAccessibleEvent told(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&told);
    }
}

void FloatingWindow::paintChrome(QPainter& painter) const {
    const PipChrome controls = chrome();
    // The grip is always there to be found; the pointer over the window
    // brightens it. Its strokes grow with it, so a large window's grip is
    // as plain to see as a small one's.
    const QRectF grip = QRectF(pixels(controls.grip));
    const double unit = grip.width() / PipChrome::gripSide;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, hovered_ ? 235 : 190), 1.4 * unit, Qt::SolidLine, Qt::RoundCap));
    for (double i = 4 * unit; i < grip.width(); i += 4 * unit)
        painter.drawLine(QPointF(grip.right() - i, grip.bottom() - unit), QPointF(grip.right() - unit, grip.bottom() - i));
    if (!hovered_) return;
    // The cross, shown only under the pointer.
    const QRectF cross = QRectF(pixels(controls.close)).adjusted(5, 5, -5, -5);
    painter.setPen(QPen(QColor(255, 255, 255, 200), 1.6));
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
}

void FloatingWindow::resizeEvent(QResizeEvent* event) {
    QWindow::resizeEvent(event);
    holdToLimits();
    // A size outside the limits and the answer to it leave the content
    // where it was: another program that keeps asking costs no layout.
    if (shownSize() != laidOut_) relayout();
}

// A size outside the limits is answered with a request for the nearest size
// within them when WindowSizeAnswer says it is due; the window looks at its
// size again then, whether or not anything was heard meanwhile.
void FloatingWindow::holdToLimits() {
    const double now = plat::Clock::system().uptime();
    const auto decision = sizeAnswer_.given(limits(shownLayout_, screen()).correction(points(size())), now);
    if (decision.ask)
        resize(static_cast<int>(std::lround(decision.ask->width)), static_cast<int>(std::lround(decision.ask->height)));
    if (decision.lookAgainAt) {
        lookAgain_.start(static_cast<int>(std::ceil((*decision.lookAgainAt - now) * 1000)));
    } else {
        lookAgain_.stop();
    }
}

void FloatingWindow::showEvent(QShowEvent* event) {
    QWindow::showEvent(event);
    relayout();
}

void FloatingWindow::closeEvent(QCloseEvent* event) {
    QWindow::closeEvent(event);
    if (onGeometryChosen) onGeometryChosen(shownLayout_, geometry());
    if (onUserClose) onUserClose();
}

void FloatingWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    pressGlobal_ = event->globalPosition().toPoint();
    pressGeometry_ = geometry();
    if (closeRect().contains(at)) {
        drag_ = Drag::close;
    } else if (gripRect().contains(at)) {
        drag_ = Drag::resize;
    } else {
        drag_ = Drag::move;
    }
}

void FloatingWindow::mouseMoveEvent(QMouseEvent* event) {
    if (drag_ == Drag::none) {
        setCursor(gripRect().contains(event->position().toPoint()) ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
        return;
    }
    const QPoint delta = event->globalPosition().toPoint() - pressGlobal_;
    switch (drag_) {
        case Drag::move: setPosition(pressGeometry_.topLeft() + delta); break;
        case Drag::resize: resize(constrained(pressGeometry_.width() + delta.x())); break;
        case Drag::close:
        case Drag::none: break;
    }
}

void FloatingWindow::mouseReleaseEvent(QMouseEvent* event) {
    const Drag ended = std::exchange(drag_, Drag::none);
    if (ended == Drag::close) {
        if (closeRect().contains(event->position().toPoint())) close();
        return;
    }
    if (ended != Drag::none && onGeometryChosen) onGeometryChosen(shownLayout_, geometry());
}

}  // namespace tabloom
