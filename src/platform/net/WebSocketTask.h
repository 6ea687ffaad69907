#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/Bytes.h"
#include "platform/base/Error.h"

namespace tabloom::plat {

// Error codes of the WebSocket layer, domain "tabloom.websocket". The numbers
// are stable: they appear in status texts and logs.
namespace WebSocketErrors {
inline constexpr const char* domain = "tabloom.websocket";
enum Code : int {
    cancelled = 1,            // the task was cancelled by its owner
    timedOut = 2,             // the opening handshake did not finish in time
    cannotFindHost = 3,       // name resolution failed
    cannotConnect = 4,        // TCP connection refused or unreachable
    connectionLost = 5,       // the peer went away without a close frame
    secureConnectionFailed = 6,  // TLS handshake failed
    certificateUntrusted = 7,    // the peer's certificate did not verify
    upgradeRefused = 8,       // the server answered the upgrade with another HTTP status
    messageTooLarge = 9,      // an incoming message exceeded the maximum size
    protocolError = 10,       // a malformed frame or handshake
    badURL = 11,              // not a ws/wss URL with a host
    notConnected = 12,        // the socket is closed (after a close frame)
};
Error make(Code code, std::string detail = {});
}  // namespace WebSocketErrors

struct WebSocketRequest {
    std::string url;  // ws:// or wss://
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> subprotocols;
    double timeoutSeconds = 60;  // for connecting, TLS and the upgrade
};

// An outgoing message. Binary messages may consist of several buffers that
// go out as one message without being joined.
struct WebSocketOutgoing {
    bool binary = false;
    std::vector<SharedBytes> parts;

    static WebSocketOutgoing text(std::string text);
    static WebSocketOutgoing data(std::vector<SharedBytes> parts);
    std::size_t size() const;
};

struct WebSocketIncoming {
    bool binary = false;
    Bytes data;
    std::string text() const { return {data.begin(), data.end()}; }
};

using WebSocketReceiveResult = std::variant<WebSocketIncoming, Error>;
// Messages, oldest first, then the error that ended the wait, if one did:
// an error found while reading on behind the messages comes with them.
struct WebSocketBatch {
    std::vector<WebSocketIncoming> messages;
    std::optional<Error> error;
};

// Connection callbacks. They run on the WebSocket layer's own thread, one at
// a time and in order; receivers hop onto their own queue.
struct WebSocketCallbacks {
    std::function<void(std::optional<std::string> negotiatedProtocol)> opened;
    // The peer's close frame, as soon as it arrives (code 1005 when it has no
    // status code; the code is read even when the reason is not UTF-8); the
    // task ends once our answer is out, within a two-second grace.
    std::function<void(int code, std::optional<Bytes> reason)> closed;
    // The task ended. httpStatus is set when the server answered the upgrade
    // with something other than 101. A task that never opened reports this
    // before the calls it cut short fail; an open one after them.
    std::function<void(std::optional<Error> error, std::optional<int> httpStatus)> completed;
};

// One WebSocket connection. Sends go through one first-in-first-out queue
// (control pings included) with a completion per message. Completions and
// callbacks may arrive after the owner lost interest; owners drop them by
// their own connection serial. A frame or message the peer should not have
// sent is answered with a close frame (1002, 1007 or 1009) and fails the
// receive and the task at once, without waiting for the peer's answer.
class WebSocketTask {
public:
    using SendCompletion = std::function<void(std::optional<Error>)>;
    using ReceiveCompletion = std::function<void(WebSocketReceiveResult)>;

    virtual ~WebSocketTask() = default;
    // Incoming messages above this size fail the receive and the connection.
    virtual void setMaximumMessageSize(std::size_t bytes) = 0;
    // Starts connecting. Messages sent before the connection opens wait in the queue.
    virtual void resume() = 0;
    virtual void send(WebSocketOutgoing message, SendCompletion completion) = 0;
    virtual void receive(ReceiveCompletion completion) = 0;
    using BatchCompletion = std::function<void(WebSocketBatch)>;
    // As receive, handing over with the next message those behind it that
    // have already arrived whole, up to `most` in all: a burst then crosses
    // to the receiver's thread once. By default one message at a time.
    virtual void receiveBatch(std::size_t most, BatchCompletion completion) {
        (void)most;
        receive([completion = std::move(completion)](WebSocketReceiveResult result) {
            completion(batchOf(std::move(result)));
        });
    }
    static WebSocketBatch batchOf(WebSocketReceiveResult result) {
        if (auto* error = std::get_if<Error>(&result)) return {{}, std::move(*error)};
        WebSocketBatch batch;
        batch.messages.push_back(std::move(std::get<WebSocketIncoming>(result)));
        return batch;
    }
    // A control ping, queued behind earlier sends; the handler runs with the
    // pong, or with the error that ended the wait. Pongs are read by the
    // receive loop, so keep a receive pending.
    virtual void sendPing(SendCompletion pongReceiveHandler) = 0;
    // Closes with a close frame (when open) and ends the task: at the peer's
    // answer, or after a two-second grace when none comes.
    virtual void cancel(int closeCode, Bytes reason = {}) = 0;
};
using WebSocketTaskPtr = std::shared_ptr<WebSocketTask>;

// Makes tasks; gateway clients take one so tests can hand in a double.
class WebSocketFactory {
public:
    virtual ~WebSocketFactory() = default;
    virtual WebSocketTaskPtr makeTask(const WebSocketRequest& request, WebSocketCallbacks callbacks) = 0;
};

// The real thing: Beast over TCP, and over OpenSSL for wss with peer
// verification against the system's trust store, host-name check and SNI.
// Direct connections only (no proxy).
class WebSocketSession final : public WebSocketFactory {
public:
    struct Configuration {
        // Extra trusted root certificates in PEM, for tests with their own CA.
        std::vector<std::string> extraRootCertificatesPEM;
        bool useSystemTrustStore = true;
    };

    WebSocketSession();
    explicit WebSocketSession(Configuration configuration);
    ~WebSocketSession() override;
    WebSocketSession(const WebSocketSession&) = delete;
    WebSocketSession& operator=(const WebSocketSession&) = delete;

    WebSocketTaskPtr makeTask(const WebSocketRequest& request, WebSocketCallbacks callbacks) override;

private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace tabloom::plat
