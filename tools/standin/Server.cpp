#include "standin/Server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <deque>
#include <stdexcept>
#include <thread>

namespace tabloom::standin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

using Routes = std::pair<std::map<std::string, Server::WsRoute>, std::map<std::string, Server::HttpRoute>>;

RequestInfo describeRequest(const http::request<http::string_body>& request) {
    RequestInfo info;
    info.method = std::string(request.method_string());
    info.target = std::string(request.target());
    // The query is dropped for routing, so "/ws/stream?x=1" matches "/ws/stream"; the full target
    // stays in the info.
    info.path = info.target.substr(0, info.target.find('?'));
    for (const auto& field : request) {
        std::string name(field.name_string());
        // Header names are lower-cased so routes can look them up in one spelling; a repeated
        // header keeps its last value.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        info.headers[name] = std::string(field.value());
    }
    info.body = request.body();
    return info;
}

template <typename Stream>
class WsConnection final : public WsPeer, public std::enable_shared_from_this<WsConnection<Stream>> {
public:
    WsConnection(Stream stream, std::shared_ptr<WsHandler> handler)
        : ws_(std::move(stream)), handler_(std::move(handler)) {}

    void accept(http::request<http::string_body> request, std::optional<std::string> subprotocol) {
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        // The chosen subprotocol, if any, is echoed in the handshake response.
        ws_.set_option(websocket::stream_base::decorator([subprotocol](websocket::response_type& response) {
            if (subprotocol) response.set(http::field::sec_websocket_protocol, *subprotocol);
        }));
        // A message larger than 64u << 20 bytes fails the read and ends the connection.
        ws_.read_message_max(64u << 20);
        ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code ec) {
            // A failed handshake ends the handler without opened() ever being called.
            if (ec) return self->end();
            self->open_ = true;
            self->handler_->opened(*self);
            self->read();
        });
    }

    void sendText(std::string text) override {
        // Text sent before the handshake or after close() is silently dropped.
        if (!open_ || closing_) return;
        writes_.push_back(std::move(text));
        pump();
    }

    void close(int code, std::string reason) override {
        if (!open_ || closing_) return;
        closing_ = true;
        closeReason_ = websocket::close_reason(static_cast<std::uint16_t>(code));
        // A close frame's payload holds at most 125 bytes, two of them the code, so the reason is
        // cut to 123.
        closeReason_.reason = reason.substr(0, 123);
        // pump() sends the close frame only after every queued text has been written.
        pump();
    }

    void drop() override {
        beast::error_code ignored;
        // Closes the socket at once, with no close frame; pending reads and writes then fail, and
        // end() has already marked the peer ended.
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).socket().close(ignored);
        end();
    }

    // Takes effect at the next read and replaces any pause that has not yet started.
    void holdReading(double seconds) override { holdSeconds_ = seconds; }
    // The write in flight counts, so the result is what the client still has to take.
    std::size_t queuedWrites() const override { return writes_.size() + (writing_ ? 1 : 0); }

    void after(double seconds, std::function<void()> work) override {
        auto timer = std::make_shared<asio::steady_timer>(ws_.get_executor());
        // Delays are truncated to whole milliseconds: 0.0015 s waits 1 ms.
        timer->expires_after(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
        // The capture keeps the timer alive, while the weak pointer lets the connection go; the
        // work runs only if the connection is still open when the timer fires.
        timer->async_wait([weak = this->weak_from_this(), timer, work = std::move(work)](beast::error_code ec) {
            auto self = weak.lock();
            if (!ec && self && self->open_) work();
        });
    }

private:
    void read() {
        if (holdSeconds_ > 0) {
            auto delay = holdSeconds_;
            holdSeconds_ = 0;
            // The pause is used once, and reading resumes through a timer, which does nothing if
            // the connection has closed in the meantime.
            after(delay, [self = this->shared_from_this()] { self->read(); });
            return;
        }
        ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->end();
            auto data = self->buffer_.data();
            const auto* begin = static_cast<const std::uint8_t*>(data.data());
            Bytes bytes(begin, begin + data.size());
            // The bytes are copied and the buffer emptied before the handler runs, so the next
            // read starts from an empty buffer.
            self->buffer_.consume(self->buffer_.size());
            self->handler_->message(*self, self->ws_.got_binary(), bytes);
            // The handler may have closed or dropped the peer, so reading continues only while it
            // is open.
            if (self->open_) self->read();
        });
    }

    void pump() {
        // Beast allows one outstanding write per stream; writing_ serializes the writes, and each
        // completion pumps the next.
        if (writing_ || !open_) return;
        if (writes_.empty()) {
            if (closing_) {
                // Setting writing_ for the close keeps later pumps from starting writes on a
                // closing stream.
                writing_ = true;
                ws_.async_close(closeReason_, [self = this->shared_from_this()](beast::error_code) { self->end(); });
            }
            return;
        }
        writing_ = true;
        auto text = std::make_shared<std::string>(std::move(writes_.front()));
        writes_.pop_front();
        // Every queued message goes out as a text frame.
        ws_.text(true);
        ws_.async_write(asio::buffer(*text), [self = this->shared_from_this(), text](beast::error_code ec, std::size_t) {
            self->writing_ = false;
            if (ec) return self->end();
            self->pump();
        });
    }

    void end() {
        // end() can be reached from a read, a write, the close or drop; the flag makes ended()
        // fire once.
        if (ended_) return;
        ended_ = true;
        open_ = false;
        handler_->ended();
    }

    websocket::stream<Stream> ws_;
    std::shared_ptr<WsHandler> handler_;
    beast::flat_buffer buffer_;
    std::deque<std::string> writes_;
    websocket::close_reason closeReason_;
    double holdSeconds_ = 0;
    bool open_ = false;
    bool closing_ = false;
    bool writing_ = false;
    bool ended_ = false;
};

template <typename Stream>
class HttpConnection final : public std::enable_shared_from_this<HttpConnection<Stream>> {
public:
    HttpConnection(Stream stream, const Routes& routes) : stream_(std::move(stream)), routes_(routes) {}

    void run() {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            readRequest();
        } else {
            // The TLS handshake must finish within 30 s; on failure the connection is released
            // without a reply.
            beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(30));
            stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                if (!ec) self->readRequest();
            });
        }
    }

private:
    void readRequest() {
        // Reset so that a kept-alive connection parses each request into an empty message; each
        // request must arrive within 60 s.
        request_ = {};
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(60));
        http::async_read(stream_, buffer_, request_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec) self->route();
        });
    }

    void route() {
        auto info = describeRequest(request_);
        if (websocket::is_upgrade(request_)) {
            auto it = routes_.first.find(info.path);
            if (it == routes_.first.end()) return reply(HttpReply{404, "text/plain", "not found\n"}, false);
            auto accepted = it->second(info);
            // A refusal without a status, or an accept without a handler, is answered with 404.
            if (accepted.refuseStatus != 0 || !accepted.handler)
                return reply(HttpReply{accepted.refuseStatus ? accepted.refuseStatus : 404, "text/plain", "refused\n"},
                             false);
            // The HTTP deadline is cleared because the WebSocket stream applies its own suggested
            // timeouts; the stream and request then move into the WsConnection, and this object is
            // released.
            beast::get_lowest_layer(stream_).expires_never();
            auto connection = std::make_shared<WsConnection<Stream>>(std::move(stream_), accepted.handler);
            connection->accept(std::move(request_), accepted.subprotocol);
            return;
        }
        auto it = routes_.second.find(info.path);
        if (it == routes_.second.end()) return reply(HttpReply{404, "text/plain", "not found\n"}, request_.keep_alive());
        reply(it->second(info), request_.keep_alive());
    }

    void reply(const HttpReply& answer, bool keepAlive) {
        // The response lives in a shared pointer held by the completion, since async_write needs
        // it until the write ends.
        auto response = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(answer.status), request_.version());
        response->set(http::field::server, "tabloom-standin");
        response->set(http::field::content_type, answer.contentType);
        for (const auto& [name, value] : answer.headers) response->set(name, value);
        response->body() = answer.body;
        response->keep_alive(keepAlive);
        response->prepare_payload();
        http::async_write(stream_, *response,
                          [self = this->shared_from_this(), response, keepAlive](beast::error_code ec, std::size_t) {
                              if (ec) return;
                              // With keep-alive the connection goes back to read the next request;
                              // otherwise only the sending side is shut down, so the client can
                              // still read the whole reply.
                              if (keepAlive) return self->readRequest();
                              beast::error_code ignored;
                              beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_send,
                                                                                       ignored);
                          });
    }

    Stream stream_;
    // Refers to the map owned by Server::Impl instead of copying it.
    const Routes& routes_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
};

}  // namespace

class Server::Impl {
public:
    explicit Impl(Options options) : options_(std::move(options)), tls_(ssl::context::tls_server), acceptor_(io_) {}

    ~Impl() { stop(); }

    std::uint16_t start() {
        // TLS is used when either file is given, and both files are then loaded; a file that fails
        // to load makes start() throw.
        if (!options_.certificateFile.empty() || !options_.privateKeyFile.empty()) {
            tls_.use_certificate_chain_file(options_.certificateFile);
            tls_.use_private_key_file(options_.privateKeyFile, ssl::context::pem);
            secure_ = true;
        }
        tcp::endpoint endpoint(asio::ip::make_address(options_.host), options_.port);
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(asio::socket_base::reuse_address(true));
        acceptor_.bind(endpoint);
        acceptor_.listen();
        // With port 0 the system picks a free port, and this returns the port actually bound.
        auto port = acceptor_.local_endpoint().port();
        // The first accept is queued before the thread starts, so io_.run() has work and does not
        // return at once.
        accept();
        thread_ = std::thread([this] { io_.run(); });
        return port;
    }

    void stop() {
        // Calling stop() twice, or before start(), does nothing.
        if (!thread_.joinable()) return;
        io_.stop();
        thread_.join();
    }

    Routes routes;

private:
    void accept() {
        // The accept loop re-arms after every success and stops at the first accept error.
        acceptor_.async_accept(io_, [this](beast::error_code ec, tcp::socket socket) {
            if (ec) return;
            // Nagle's delay is turned off so small frames go out immediately; a failure is
            // ignored.
            socket.set_option(tcp::no_delay(true), ec);
            if (secure_) {
                std::make_shared<HttpConnection<ssl::stream<beast::tcp_stream>>>(
                    ssl::stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), tls_), routes)
                    ->run();
            } else {
                std::make_shared<HttpConnection<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), routes)->run();
            }
            accept();
        });
    }

    Options options_;
    asio::io_context io_;
    ssl::context tls_;
    tcp::acceptor acceptor_;
    bool secure_ = false;
    std::thread thread_;
};

Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Server::~Server() = default;

void Server::addWebSocketRoute(std::string path, WsRoute route) { impl_->routes.first[std::move(path)] = std::move(route); }
void Server::addHttpRoute(std::string path, HttpRoute route) { impl_->routes.second[std::move(path)] = std::move(route); }
std::uint16_t Server::start() { return impl_->start(); }
void Server::stop() { impl_->stop(); }

}  // namespace tabloom::standin
