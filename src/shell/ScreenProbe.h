#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace tabloom {

class MainWindow;

// For UI tests that drive the running program with real input: on each
// SIGUSR1 writes `<dir>/probe-<n>.png` and beside it `.items`, one line per
// visible named item (objectName, a tab, its text, a tab, its centre on the
// screen and its size as "x y width height"), then prints "probe <n>". It prints "probe ready" once
// the signal is caught. The picture is the frame the window shows, drawn
// anew first when the scene has changed since.
class ScreenProbe final : public QObject {
    Q_OBJECT
public:
    ScreenProbe(MainWindow* window, QString directory);

private:
    void capture();

    MainWindow* window_;
    QString directory_;
    int count_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tabloom
