#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;
struct xcb_connection_t;

namespace tabloom {

// Notices the X server going away under the window (a logout, a virtual
// screen stopped with the terminal's Ctrl-C). Qt's display plug-in ends the
// process with exit(1) when its event loop meets the broken connection: no
// goodbye, no settings written, static destructors racing the threads still
// running. `lost` runs instead, on the main thread: when the hang-up shows
// on the connection's socket first, or else when the plug-in says it broke,
// just before its exit(). It must end the process itself. That needs the
// window drawn on the main thread (a render thread meeting the broken
// connection exits at once). One watch at a time; off X11 nothing is watched.
class DisplayWatch final : public QObject {
    Q_OBJECT
public:
    explicit DisplayWatch(std::function<void()> lost, QObject* parent = nullptr);
    ~DisplayWatch() override;

private:
    void check();
    static void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

    std::function<void()> lost_;
    xcb_connection_t* connection_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};

}  // namespace tabloom
