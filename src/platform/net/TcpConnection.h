#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/base/Bytes.h"
#include "platform/base/Queue.h"

namespace tabloom::plat {

// Connection and listener states. A connection goes setup -> preparing ->
// ready, or to waiting (nobody listens) or failed; cancelled ends it.
// failed and cancelled are final.
enum class TcpState { setup, preparing, waiting, ready, failed, cancelled };
std::string_view toString(TcpState state);

// One TCP connection on 127.0.0.1. Every handler and completion runs on the
// queue given to start(), in the order the events happened; a completion
// that arrives after the connection was cancelled is still delivered (with
// an error), and callers drop it by their own serial.
class TcpConnection {
public:
    // `error` is set for waiting and failed.
    using StateHandler = std::function<void(TcpState state, std::error_code error)>;
    // `received` bytes were written into the caller's buffer; `isComplete`
    // when the peer finished the stream and nothing more will come.
    using ReceiveCompletion = std::function<void(std::size_t received, bool isComplete, std::error_code error)>;
    using SendCompletion = std::function<void(std::error_code error)>;

    virtual ~TcpConnection() = default;

    // Set before start().
    virtual void setStateHandler(StateHandler handler) = 0;
    virtual void start(QueuePtr queue) = 0;
    // Reads 1 to into.size() bytes into `into`, which must stay valid until
    // the completion has run (let the completion own it). Receives are served
    // in order; those made before the connection is ready wait for it.
    virtual void receive(std::span<std::uint8_t> into, ReceiveCompletion completion) = 0;
    // Writes the parts back to back as one message, after every earlier send.
    virtual void send(std::vector<SharedBytes> parts, SendCompletion completion) = 0;
    virtual void cancel() = 0;
    // The state as last delivered to the state handler's queue.
    virtual TcpState state() const = 0;
};
using TcpConnectionPtr = std::shared_ptr<TcpConnection>;

// A client connection to 127.0.0.1:port. Refused: waiting. It becomes ready
// only when the listening socket belongs to this user; otherwise it fails
// with permission_denied, and the refusal is logged.
TcpConnectionPtr makeLoopbackConnection(std::uint16_t port);

}  // namespace tabloom::plat
