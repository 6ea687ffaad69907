#pragma once

#include <QObject>
#include <QString>

class QQuickWindow;
class QSocketNotifier;

namespace tabloom {

// For UI tests that drive the running program with real input: on each
// SIGUSR1 writes `<dir>/probe-<n>.png` and beside it `.items`, one line per
// visible named item (objectName, a tab, its text, a tab, its centre on the
// screen as "x y"), then prints "probe <n>". It prints "probe ready" once
// the signal is caught. While the window is outside its size limits the
// probes wait until it is back within them.
class ScreenProbe final : public QObject {
    Q_OBJECT
public:
    ScreenProbe(QQuickWindow* window, QString directory);

private:
    void capture();

    QQuickWindow* window_;
    QString directory_;
    int count_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tabloom
