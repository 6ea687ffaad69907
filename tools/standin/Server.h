#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Bytes.h"

namespace tabloom::standin {

// One HTTP request as the services see it; header names are lower case.
struct RequestInfo {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;
    std::map<std::string, std::string> headers;
    std::string body;

    std::string header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct HttpReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The server side of one WebSocket connection, used on the server's thread.
class WsPeer {
public:
    virtual ~WsPeer() = default;
    virtual void sendText(std::string text) = 0;
    // Sends a close frame after what is queued, then ends the connection.
    virtual void close(int code, std::string reason) = 0;
    // Cuts the TCP connection without a close frame.
    virtual void drop() = 0;
    // The next read starts only after this many seconds (a slow reader).
    virtual void holdReading(double seconds) = 0;
    // Runs `work` on the server's thread later, while the connection lives.
    virtual void after(double seconds, std::function<void()> work) = 0;
    // Messages queued and not yet written (the reader's back pressure).
    virtual std::size_t queuedWrites() const { return 0; }
};

class WsHandler {
public:
    virtual ~WsHandler() = default;
    virtual void opened(WsPeer& /*peer*/) {}
    virtual void message(WsPeer& peer, bool binary, const Bytes& data) = 0;
    virtual void ended() {}
};

// What a WebSocket route makes of an upgrade request.
struct WsAccept {
    int refuseStatus = 0;  // answer the upgrade with this HTTP status instead
    std::optional<std::string> subprotocol;
    std::shared_ptr<WsHandler> handler;
};

// A small HTTP and WebSocket server on loopback, with TLS when a certificate
// and key are given. Routes are matched by exact path. It runs on its own thread.
class Server {
public:
    struct Options {
        std::string host = "127.0.0.1";
        std::uint16_t port = 0;
        std::string certificateFile;  // PEM; both set means TLS
        std::string privateKeyFile;
    };
    using WsRoute = std::function<WsAccept(const RequestInfo&)>;
    using HttpRoute = std::function<HttpReply(const RequestInfo&)>;

    explicit Server(Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void addWebSocketRoute(std::string path, WsRoute route);
    void addHttpRoute(std::string path, HttpRoute route);
    // Binds and starts serving; returns the bound port. Throws on failure.
    std::uint16_t start();
    void stop();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tabloom::standin
