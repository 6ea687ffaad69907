/*
 * Answers later starts that connect to the instance channel. acceptWaiting accepts same-user
 * connections while fewer than servingLimit are open and hands each to serve, which gathers bytes
 * until there are enough to compare with the activate request; on a match it brings the window to
 * the front, logs it and answers. Any connection ends on a mismatch, end of data, a read error or
 * the timeout. serving_ counts open connections: the listener's notifier is disabled at the limit
 * and enabled again each time a connection ends.
 */
#include "shell/SecondStartServer.h"

#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/process/InstanceChannel.h"

namespace tabloom {
namespace {

// Connections served at once; a flood of starts waits in the backlog.
constexpr int servingLimit = 4;
// A start that says nothing is dropped after this long.
constexpr int requestTimeoutMs = 2000;

// _NET_ACTIVE_WINDOW with source indication 2 (a pager or task bar): the
// user asked for the window by starting the program again.
void askWindowManagerToActivate(QWindow* window) {
    // Without an X11 connection only Qt's own requests in bringToFront are made.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    const char name[] = "_NET_ACTIVE_WINDOW";
    // A blocking round trip; a null reply skips the message.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom) return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = atom->atom;
    event.data.data32[0] = 2;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // The reply is allocated by xcb; it is freed before the next early return so no path leaks it.
    std::free(atom);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return;
    // Sent to the first screen's root window with the substructure masks, which is how a client
    // message reaches the window manager.
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

}  // namespace

SecondStartServer::SecondStartServer(const plat::InstanceListener& listener, QWindow* window)
    : QObject(window), listener_(listener), window_(window) {
    notifier_ = new QSocketNotifier(listener_.fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SecondStartServer::acceptWaiting);
}

void SecondStartServer::bringToFront(QWindow* window) {
    // Only the minimized bit is cleared, so a maximized or full-screen state is kept.
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
    askWindowManagerToActivate(window);
}

void SecondStartServer::acceptWaiting() {
    while (serving_ < servingLimit) {
        std::string why;
        const int fd = listener_.acceptSameUser(why);
        if (!why.empty()) log_.warning(why);
        // A failure with a reason, such as a peer of another user, is logged and the loop goes on;
        // one without a reason means no connection is waiting.
        if (fd < 0) {
            if (why.empty()) break;
            continue;
        }
        serve(fd);
    }
    // Full: the rest waits in the backlog until a connection is done.
    notifier_->setEnabled(serving_ < servingLimit);
}

void SecondStartServer::serve(int fd) {
    ++serving_;
    // Parent of the timer below, so deleting it in done also deletes the timer.
    auto* reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    auto* timeout = new QTimer(reader);
    auto received = std::make_shared<std::string>();
    // Stops both the timer and the reader, so whichever fires first ends the connection only once,
    // and frees a slot for the listener.
    const auto done = [this, fd, reader, timeout] {
        timeout->stop();
        reader->setEnabled(false);
        reader->deleteLater();
        ::close(fd);
        --serving_;
        notifier_->setEnabled(true);
    };
    connect(timeout, &QTimer::timeout, reader, done);
    connect(reader, &QSocketNotifier::activated, reader, [this, fd, received, done] {
        char buffer[64];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // Interrupted or no data yet: wait for the next wakeup.
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (got > 0) received->append(buffer, static_cast<std::size_t>(got));
        // Short reads add up, e.g. a request arriving in two pieces; once as many bytes as the
        // request have come, or on end of data or an error, the bytes are compared.
        if (received->size() < plat::activateRequest.size() && got > 0) return;
        if (*received == plat::activateRequest) {
            bringToFront(window_);
            log_.log("another start with these settings: brought the window to the front");
            // MSG_NOSIGNAL keeps a peer that already hung up from raising SIGPIPE; a failed send
            // is ignored.
            [[maybe_unused]] const ssize_t sent =
                ::send(fd, plat::activatedAnswer.data(), plat::activatedAnswer.size(), MSG_NOSIGNAL);
        }
        done();
    });
    timeout->setSingleShot(true);
    timeout->start(requestTimeoutMs);
}

}  // namespace tabloom
