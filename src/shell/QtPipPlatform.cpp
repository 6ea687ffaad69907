/*
 * Shows the picture-in-picture content in a FloatingWindow on the desktop. bind creates the window
 * over the overlay state and wires its callbacks. start and stop show and hide it, and each
 * delegate answer is delivered later through tell. Geometry is kept per layout in defaults and
 * read back through storedGeometry. onScreen then fits and clamps it so the window stays within a
 * screen's available area. Without a stored geometry, placement uses the top-right corner of the
 * primary screen. On Wayland, start reports cannotStayOnTop instead of showing.
 */
#include "shell/QtPipPlatform.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "overlay/OverlayViewState.h"
#include "platform/files/Defaults.h"

namespace tabloom {
namespace {

constexpr int screenMargin = 24;

// block, and any value outside the switch, is named "block".
const char* layoutName(PipLayout layout) {
    switch (layout) {
        case PipLayout::strip: return "strip";
        case PipLayout::ddz: return "ddz";
        case PipLayout::block: break;
    }
    return "block";
}

}  // namespace

QtPipPlatform::QtPipPlatform(std::shared_ptr<plat::Defaults> defaults, const TextMeasurer& measurer)
    : defaults_(std::move(defaults)), measurer_(measurer) {}

QtPipPlatform::~QtPipPlatform() = default;

bool QtPipPlatform::keepsWindowsAbove() { return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

// For example, strip gives "tabloom.pipWindow.strip".
std::string QtPipPlatform::geometryKey(PipLayout layout) { return std::string("tabloom.pipWindow.") + layoutName(layout); }

// Replaces any earlier window; the first geometry comes from the content's current layout mode.
void QtPipPlatform::bind(std::shared_ptr<PipSourceView>, OverlayViewState& content) {
    window_ = std::make_unique<FloatingWindow>(content, measurer_);
    window_->placement = [this](PipLayout layout) { return placement(layout); };
    window_->onGeometryChosen = [this](PipLayout layout, QRect geometry) { remember(layout, geometry); };
    window_->onLayout = [this](Size size) {
        if (auto delegate = delegate_.lock()) delegate->didLayout(size);
    };
    // exchange makes a close after stop, or a second close, tell the delegate nothing.
    window_->onUserClose = [this] {
        if (!std::exchange(shown_, false)) return;
        tell([](PipDelegate& d) { d.didStop(); });
    };
    window_->setGeometry(placement(content.layoutMode()));
}

// Unlike stop, unbind tells the delegate nothing and stores no geometry.
void QtPipPlatform::unbind() {
    shown_ = false;
    window_.reset();
}

bool QtPipPlatform::isActive() const { return window_ && shown_ && window_->isVisible(); }

plat::ObserverToken QtPipPlatform::observePossible(std::function<void(bool)>) {
    // The desktop can always show a window: the flag never changes.
    return {};
}

// With window_ as the timer's context, the call is dropped if the window is gone before it fires;
// it is also dropped if the delegate has gone.
template <typename F>
void QtPipPlatform::tell(F call) {
    // Answers come later, as the window system's would.
    QTimer::singleShot(0, window_.get(), [weak = delegate_, call] {
        if (auto delegate = weak.lock()) call(*delegate);
    });
}

void QtPipPlatform::start() {
    // A no-op before bind or while already shown.
    if (!window_ || isActive()) return;
    if (!keepsWindowsAbove()) {
        PipError error{"此窗口系统(" + QGuiApplication::platformName().toStdString() +
                           ")不允许程序把窗口保持在最前,悬浮窗无法置顶;请在 X11 会话中使用",
                       errorDomain, cannotStayOnTop};
        tell([error](PipDelegate& d) { d.failedToStart(error); });
        return;
    }
    // Placement is read again at each start, so the geometry that stop stored reopens the window
    // where it was.
    window_->setGeometry(placement(window_->shownLayout()));
    window_->show();
    shown_ = true;
    tell([](PipDelegate& d) { d.didStart(); });
}

void QtPipPlatform::stop() {
    if (!window_ || !shown_) return;
    // Stored before hiding, while geometry() still describes the shown window.
    remember(window_->shownLayout(), window_->geometry());
    shown_ = false;
    window_->hide();
    tell([](PipDelegate& d) { d.didStop(); });
}

void QtPipPlatform::contentChanged() {
    if (window_) window_->contentChanged();
}

QRect QtPipPlatform::placement(PipLayout layout) const {
    if (auto stored = storedGeometry(layout)) return onScreen(layout, *stored);
    const Size preferred = layout.preferredContentSize();
    const int width = static_cast<int>(preferred.width);
    const int height = static_cast<int>(preferred.height);
    // Used only when there is no primary screen.
    QRect area(0, 0, 1280, 800);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
    // On a 1920x1080 area and a width of 320, x is 1919-24-320=1575 and y is 24.
    return onScreen(layout, {area.right() - screenMargin - width, area.top() + screenMargin, width, height});
}

std::optional<QRect> QtPipPlatform::storedGeometry(PipLayout layout) const {
    auto stored = defaults_->dictionary(geometryKey(layout));
    if (!stored) return std::nullopt;
    auto number = [&](const char* name) -> std::optional<int> {
        auto found = stored->find(name);
        if (found == stored->end()) return std::nullopt;
        const auto* value = found->second.get<std::int64_t>();
        // Values beyond ±2^24 are rejected before the narrowing cast to int.
        if (!value || *value < -(1 << 24) || *value > (1 << 24)) return std::nullopt;
        return static_cast<int>(*value);
    };
    auto x = number("x"), y = number("y"), w = number("width"), h = number("height");
    // A single missing key, or a non-positive size, discards the whole stored geometry.
    if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return std::nullopt;
    return QRect(*x, *y, *w, *h);
}

QRect QtPipPlatform::onScreen(PipLayout layout, QRect geometry) {
    // The settings file is anyone's to edit: a stored size obeys what a
    // resize would, and the window stays where the user can reach it.
    const QScreen* screen = QGuiApplication::screenAt(geometry.center());
    // With no screen at all, the size is still fitted but the position is kept as stored.
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QSize size = FloatingWindow::fitted(layout, geometry.width(), screen);
    if (!screen) return {geometry.topLeft(), size};
    const QRect area = screen->availableGeometry();
    // max keeps the upper limit no lower than the lower one, as std::clamp requires, which pins a
    // window wider than the area to its left edge. For example, with an area spanning 0..1919,
    // width 320 and x=1800, the limit is 1600, so x becomes 1600.
    const int x = std::clamp(geometry.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    const int y = std::clamp(geometry.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    return {QPoint(x, y), size};
}

// Overwrites any geometry stored before for this layout.
void QtPipPlatform::remember(PipLayout layout, QRect geometry) {
    plat::Defaults::Dictionary stored{{"x", geometry.x()},
                                      {"y", geometry.y()},
                                      {"width", geometry.width()},
                                      {"height", geometry.height()}};
    defaults_->set(geometryKey(layout), stored);
}

}  // namespace tabloom
