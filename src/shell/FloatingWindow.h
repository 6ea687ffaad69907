#pragma once

#include <QBackingStore>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "overlay/Geometry.h"
#include "overlay/PipChrome.h"
#include "overlay/PipLayout.h"
#include "overlay/PipSizeLimits.h"
#include "overlay/WindowSizeAnswer.h"
#include "shell/WindowSizeHints.h"

class QPainter;

namespace tabloom {

class OverlayViewState;
class TextMeasurer;

// The floating advice window: frameless, above other windows, never takes
// the keyboard. The user drags it anywhere, resizes it from its lower right
// corner (the layout's proportions are kept) at the grip drawn there, and
// closes it with the cross that shows while the pointer is over it. It paints
// the overlay's content and nothing of its own but those two controls, where
// the overlay placed them. The window manager's own resize keeps the same
// limits as the grip, and where nothing keeps them (no window manager, or
// one that ignores the hints) the window holds itself to them.
class FloatingWindow final : public QWindow {
    Q_OBJECT
public:
    FloatingWindow(OverlayViewState& content, const TextMeasurer& measurer);

    // The content changed: a new layout takes its own geometry, then the
    // content is laid out and painted again.
    void contentChanged();
    // Where the user dragged or resized the window to, or it was placed.
    std::function<void(PipLayout, QRect)> onGeometryChosen;
    // The geometry a layout opens with.
    std::function<QRect(PipLayout)> placement;
    std::function<void()> onUserClose;
    std::function<void(Size)> onLayout;

    PipLayout shownLayout() const { return shownLayout_; }
    // Paints so far; the benchmark waits on it.
    int paintCount() const { return paintCount_; }
    // The text the window shows, its labels in the order they are painted,
    // as a screen reader reads it (FloatingWindowAccessible).
    QString shownText() const;
    QAccessibleInterface* accessibleRoot() const override;
    QRect closeRect() const;
    QRect gripRect() const;
    // The size the user asked for with the corner, kept in proportion and bounds.
    QSize constrained(int width) const;
    // A window of `layout` asked to be `width` wide, within the limits every
    // resize obeys on `screen` (none: the layout's own limits alone).
    static QSize fitted(PipLayout layout, int width, const QScreen* screen);

protected:
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum class Drag { none, move, resize, close };

    static PipSizeLimits limits(PipLayout layout, const QScreen* screen);
    void place();
    void applyLimits();
    void watchScreen(QScreen* screen);
    void screenAreaChanged();
    QSize shownSize() const;
    PipChrome chrome() const;
    void holdToLimits();
    void relayout();
    void paintSoon();
    void paint();
    void paintChrome(QPainter& painter) const;

    OverlayViewState& content_;
    const TextMeasurer& measurer_;
    PipLayout shownLayout_;
    WindowSizeHints hints_{*this};
    WindowSizeAnswer sizeAnswer_;
    QTimer lookAgain_;
    QBackingStore store_{this};
    QMetaObject::Connection screenArea_;
    bool hovered_ = false;
    int paintCount_ = 0;
    // The text a screen reader was last told of.
    QString toldText_;
    bool paintQueued_ = false;
    bool layoutQueued_ = false;
    QSize laidOut_;
    Drag drag_ = Drag::none;
    QPoint pressGlobal_;
    QRect pressGeometry_;
};

}  // namespace tabloom
