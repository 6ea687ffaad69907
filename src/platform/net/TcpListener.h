#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>

#include "platform/base/Queue.h"
#include "platform/net/TcpConnection.h"

namespace tabloom::plat {

// A TCP listener on 127.0.0.1. States: setup, ready, failed (it stops
// accepting and releases its port), cancelled. Connections from sockets of
// another user are closed at once and logged; the handler never sees them.
class TcpListener {
public:
    using NewConnectionHandler = std::function<void(TcpConnectionPtr connection)>;
    using StateHandler = TcpConnection::StateHandler;

    virtual ~TcpListener() = default;
    // Both set before start(); both run on the start() queue.
    virtual void setNewConnectionHandler(NewConnectionHandler handler) = 0;
    virtual void setStateHandler(StateHandler handler) = 0;
    virtual void start(QueuePtr queue) = 0;
    virtual void cancel() = 0;
    // The bound port (the chosen one when created with port 0).
    virtual std::uint16_t port() const = 0;
};
using TcpListenerPtr = std::shared_ptr<TcpListener>;

// Binds 127.0.0.1:port with address reuse (port 0: an ephemeral one) and
// listens; throws std::system_error when it cannot.
TcpListenerPtr makeLoopbackListener(std::uint16_t port);

}  // namespace tabloom::plat
