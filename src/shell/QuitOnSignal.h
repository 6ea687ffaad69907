#pragma once

#include <QObject>

class QSocketNotifier;

namespace tabloom {

// SIGTERM, SIGINT and SIGHUP end the event loop like closing the window, so
// that the shutdown path runs: the session says goodbye and the capture
// process started by the application is stopped. They also arm the
// process's end watchdog, which sends the goodbye without the main thread
// and ends the process in time should that path stall. Any number of them,
// of any kind, asks for one end; the handler never blocks.
class QuitOnSignal final : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject* parent = nullptr);

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tabloom
