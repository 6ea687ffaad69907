#pragma once

#include <QQuickWindow>

namespace tabloom {

// The window of a scene drawn off the screen. A screen reader finds its
// items in the window that shows them (MainWindowAccessible), never a
// second, unnamed frame that no user sees.
class OffscreenQuickWindow final : public QQuickWindow {
public:
    using QQuickWindow::QQuickWindow;
    QAccessibleInterface* accessibleRoot() const override { return nullptr; }
};

}  // namespace tabloom
