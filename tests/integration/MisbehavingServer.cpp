/*
 * A loopback WebSocket server in which only the first accepted connection misbehaves, in one
 * chosen way, after the client's first message; every later connection is simply read until it
 * ends. An accept thread and one thread per connection make blocking Beast/Asio calls. The
 * connection list, the stopping flag and the two timestamps sit under one mutex, with a condition
 * variable that the wait methods block on for up to 30 s. Teardown shuts the sockets down, which
 * makes the blocking calls return with errors so that every thread can be joined.
 */
#include "integration/MisbehavingServer.h"

#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tabloom::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Blocking sockets, one thread each; the destructor wakes them by shutting
// their sockets down.
class MisbehavingServer::Impl {
public:
    // The acceptor binds to port 0 so the system picks a free port. The accept thread starts only
    // after every member is built.
    Impl(Misbehaviour misbehaviour, std::optional<std::string> subprotocol)
        : misbehaviour_(std::move(misbehaviour)), subprotocol_(std::move(subprotocol)),
          acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        acceptThread_ = std::thread([this] { acceptLoop(); });
    }

    // The first shutAll unblocks accept. The second catches a connection that was accepted before
    // stopping_ was seen, so its thread can also be joined.
    ~Impl() {
        shutAll();
        acceptThread_.join();
        shutAll();  // a connection accepted meanwhile
        for (auto& thread : connectionThreads_) thread.join();
    }

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

    // Returns nullopt if the first connection has not misbehaved within 30 s.
    std::optional<Clock::time_point> waitForMisbehaviour() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return misbehavedAt_.has_value(); });
        return misbehavedAt_;
    }

    // Counts every accepted connection, closed ones included.
    bool waitForConnections(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return connections_.size() >= static_cast<std::size_t>(count); });
    }

    // Time from the misbehaviour to the client ending TCP. If no misbehaviour time was recorded,
    // value_or makes the result zero.
    std::optional<Clock::duration> waitForClientToDropTcp() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return droppedAt_.has_value(); })) return std::nullopt;
        return *droppedAt_ - misbehavedAt_.value_or(*droppedAt_);
    }

private:
    // Shared by connections_ and the connection's own thread, so shutAll can still reach the
    // socket while serve blocks on it.
    struct Connection {
        std::unique_ptr<websocket::stream<tcp::socket>> ws;
        bool open = true;  // guarded by mutex_
    };

    // stopping_ is set under the lock before the shutdowns. acceptLoop then drops a late
    // connection, and writeKeepingTcp does not record a drop caused by teardown.
    void shutAll() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        for (auto& connection : connections_)
            if (connection->open) ::shutdown(connection->ws->next_layer().native_handle(), SHUT_RDWR);
    }

    // index counts accepted connections, and only index 0 misbehaves.
    void acceptLoop() {
        for (int index = 0;; ++index) {
            tcp::socket socket(io_);
            beast::error_code ec;
            acceptor_.accept(socket, ec);
            std::lock_guard lock(mutex_);
            // Checked under the lock, so a connection is never added after shutAll has run.
            if (ec || stopping_) return;
            auto connection = std::make_shared<Connection>();
            connection->ws = std::make_unique<websocket::stream<tcp::socket>>(std::move(socket));
            connections_.push_back(connection);
            changed_.notify_all();
            connectionThreads_.emplace_back([this, connection, index] {
                serve(*connection, index == 0);
                // An ordinary close once serve returns. It does nothing if an abort has already
                // closed the socket.
                close(*connection, false);
            });
        }
    }

    // The open flag makes this a one-time action. Linger with a zero timeout makes close reset the
    // connection instead of ending it cleanly.
    void close(Connection& connection, bool abortively) {
        std::lock_guard lock(mutex_);
        if (!connection.open) return;
        connection.open = false;
        beast::error_code ignored;
        auto& socket = connection.ws->next_layer();
        if (abortively) socket.set_option(asio::socket_base::linger(true, 0), ignored);  // RST, no FIN
        socket.close(ignored);
    }

    void serve(Connection& connection, bool misbehave) {
        auto& ws = *connection.ws;
        // Echoes the configured subprotocol in the handshake answer, if there is one.
        ws.set_option(websocket::stream_base::decorator([this](websocket::response_type& response) {
            if (subprotocol_) response.set(beast::http::field::sec_websocket_protocol, *subprotocol_);
        }));
        beast::error_code ec;
        ws.accept(ec);
        beast::flat_buffer buffer;
        // No misbehaviour happens until the client has sent its first message. Any handshake or
        // read error ends the connection quietly.
        if (!ec) ws.read(buffer, ec);  // the client's first message
        if (ec) return;
        if (!misbehave) {
            readUntilEnd(ws);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            // Recorded before misbehaving, so waitForClientToDropTcp measures from this moment.
            misbehavedAt_ = Clock::now();
        }
        changed_.notify_all();
        switch (misbehaviour_.kind) {
            case Misbehaviour::closeKeepingTcp:
                writeKeepingTcp(ws, closeFrame());
                return;
            case Misbehaviour::rawKeepingTcp:
                writeKeepingTcp(ws, misbehaviour_.bytes);
                return;
            case Misbehaviour::oversizedMessage:
                ws.text(true);
                // A single text message of messageBytes 'x' characters, after which the server
                // keeps reading until the client ends the connection.
                ws.write(asio::buffer(std::string(misbehaviour_.messageBytes, 'x')), ec);
                readUntilEnd(ws);
                return;
            case Misbehaviour::abortConnection:
                close(connection, true);
                return;
        }
    }

    // Writes straight to the TCP socket, beneath the WebSocket layer, so Beast does not act on the
    // close itself.
    void writeKeepingTcp(websocket::stream<tcp::socket>& ws, const std::string& bytes) {
        beast::error_code ec;
        asio::write(ws.next_layer(), asio::buffer(bytes), ec);
        // Whatever the client answers is read and dropped; only it ends the connection.
        for (char scratch[512]; !ec;) ws.next_layer().read_some(asio::buffer(scratch), ec);
        {
            std::lock_guard lock(mutex_);
            // A drop caused by teardown is not recorded as the client's.
            if (!stopping_) droppedAt_ = Clock::now();
        }
        changed_.notify_all();
    }

    static void readUntilEnd(websocket::stream<tcp::socket>& ws) {
        beast::error_code ec;
        for (beast::flat_buffer buffer; !ec; buffer.clear()) ws.read(buffer, ec);
    }

    // Written by hand: Beast would drop TCP after its own close handshake.
    std::string closeFrame() const {
        // Payload is the close code as two big-endian bytes followed by the reason; code 1000, for
        // example, gives bytes 0x03 0xE8. With no code the payload is empty.
        std::string payload;
        if (misbehaviour_.closeCode) {
            payload += static_cast<char>((*misbehaviour_.closeCode >> 8) & 0xFF);
            payload += static_cast<char>(*misbehaviour_.closeCode & 0xFF);
            payload += misbehaviour_.closeReason;
        }
        return std::string{'\x88', static_cast<char>(payload.size())} + payload;  // FIN + close, unmasked, < 126
    }

    Misbehaviour misbehaviour_;
    std::optional<std::string> subprotocol_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread acceptThread_;
    std::vector<std::thread> connectionThreads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Connection>> connections_;
    bool stopping_ = false;
    std::optional<Clock::time_point> misbehavedAt_;
    std::optional<Clock::time_point> droppedAt_;
};

MisbehavingServer::MisbehavingServer(Misbehaviour misbehaviour, std::optional<std::string> subprotocol)
    : impl_(std::make_unique<Impl>(std::move(misbehaviour), std::move(subprotocol))) {}

MisbehavingServer::~MisbehavingServer() = default;

std::string MisbehavingServer::url(const std::string& path) const {
    return "ws://127.0.0.1:" + std::to_string(impl_->port()) + path;
}

std::optional<MisbehavingServer::Clock::time_point> MisbehavingServer::waitForMisbehaviour() {
    return impl_->waitForMisbehaviour();
}

std::optional<MisbehavingServer::Clock::duration> MisbehavingServer::waitForClientToDropTcp() {
    return impl_->waitForClientToDropTcp();
}

bool MisbehavingServer::waitForConnections(int count) { return impl_->waitForConnections(count); }

}  // namespace tabloom::test
