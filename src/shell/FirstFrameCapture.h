#pragma once

#include <QObject>
#include <QString>


namespace tabloom {

class MainWindow;

// For UI tests and the start-up benchmark: once the window has shown its
// first frame, writes a screenshot (PNG) and beside it `<file>.items`, one
// line per visible named item (objectName, a tab, its text if it has one),
// and `<file>.geometry`, the same items with their rectangles in the window
// (objectName, a tab, x y width height), so that a test can point at them;
// prints the time from start to the first frame, then quits.
class FirstFrameCapture final : public QObject {
    Q_OBJECT
public:
    FirstFrameCapture(MainWindow* window, QString file, qint64 startedAtMs);

private:
    void capture();

    MainWindow* window_;
    QString file_;
    qint64 startedAtMs_;
    bool captured_ = false;
};

}  // namespace tabloom
