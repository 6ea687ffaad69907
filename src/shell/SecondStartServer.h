#pragma once

#include <QObject>

#include "core/DiagLog.h"

class QSocketNotifier;
class QWindow;

namespace tabloom {

namespace plat {
class InstanceListener;
}

// Answers a second start of the program with the same settings: the running
// copy's main window comes to the front, a line goes to the day log, and the
// second start is told so and ends.
class SecondStartServer final : public QObject {
    Q_OBJECT
public:
    // `listener` must outlive this object.
    SecondStartServer(const plat::InstanceListener& listener, QWindow* window);

    // Restores, raises and activates `window`; on X11 it also asks the window
    // manager the way a task bar does, since a request of the program itself
    // may be refused as focus stealing.
    static void bringToFront(QWindow* window);

private:
    void acceptWaiting();
    void serve(int fd);

    const plat::InstanceListener& listener_;
    QWindow* window_;
    QSocketNotifier* notifier_ = nullptr;
    int serving_ = 0;
    DiagLog log_{"instance"};
};

}  // namespace tabloom
