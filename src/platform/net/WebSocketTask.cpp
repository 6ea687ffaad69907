/*
 * Runs WebSocket client connections over Boost.Beast, all of them on one io_context thread per
 * session. WebSocketSession::Impl owns the io_context, the TLS context and the thread, and holds
 * its tasks weakly. Each BeastTask posts its public calls, other than setMaximumMessageSize, onto
 * that io_context, so its state changes only there. A task goes idle, connecting (resolve, TCP
 * connect, TLS for wss, HTTP upgrade), open, closing, ended. finish() alone sets ended; it fails
 * pending sends, receives and pings with one error and calls the owner's completed callback once.
 */
#include "platform/net/WebSocketTask.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/log/SystemLog.h"
#include "platform/net/CloseFrameScanner.h"
#include "platform/net/ConnectionCount.h"
#include "platform/net/HeaderField.h"
#include "platform/net/UrlAuthority.h"

namespace tabloom::plat {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace WebSocketErrors {
Error make(Code code, std::string detail) { return Error{domain, code, std::move(detail)}; }
}  // namespace WebSocketErrors

// Copies the text's bytes into one shared part and marks the message as text, not binary.
WebSocketOutgoing WebSocketOutgoing::text(std::string text) {
    return WebSocketOutgoing{false, {std::make_shared<const Bytes>(text.begin(), text.end())}};
}

WebSocketOutgoing WebSocketOutgoing::data(std::vector<SharedBytes> parts) {
    return WebSocketOutgoing{true, std::move(parts)};
}

// Null parts count as zero bytes, just as pumpWrites skips them.
std::size_t WebSocketOutgoing::size() const {
    std::size_t total = 0;
    for (const auto& part : parts)
        if (part) total += part->size();
    return total;
}

namespace {

using WE = WebSocketErrors::Code;
// 1 << 20 is 1048576 bytes, the read limit until setMaximumMessageSize changes it.
constexpr std::size_t defaultMaximumMessageSize = 1 << 20;
// How long a close handshake may take before the socket is simply shut.
constexpr auto closeGrace = std::chrono::seconds(2);
// What a close frame without a status code reports (RFC 6455, 7.1.5).
constexpr int noStatusReceived = 1005;

// A peer's fault in words, so that a problem report tells one from another;
// other errors keep the system's own text.
std::string faultText(const beast::error_code& ec) {
    using E = websocket::error;
    // Each entry is matched against the code with ==, and the first match gives the detail; errors
    // not listed fall back to ec.message().
    static const std::pair<E, const char*> words[] = {
        {E::message_too_big, "消息超过大小上限"},
        {E::bad_frame_payload, "文本消息不是有效的 UTF-8"},
        {E::bad_reserved_bits, "帧的保留位(RSV1–RSV3)未经协商却已置位"},
        {E::bad_opcode, "保留的操作码"},
        {E::bad_data_frame, "上一条消息未完又来了新的数据帧"},
        {E::bad_continuation, "没有开头的续帧"},
        {E::bad_control_fragment, "控制帧被分片"},
        {E::bad_control_size, "控制帧超过 125 字节"},
        {E::bad_unmasked_frame, "帧没有掩码"},
        {E::bad_masked_frame, "服务器发来的帧带掩码"},
        {E::bad_size, "帧长度的写法不合规"},
        {E::bad_close_code, "关闭帧的状态码无效"},
        {E::bad_close_size, "关闭帧的长度无效"},
        {E::bad_close_payload, "关闭帧的原因不是有效的 UTF-8"},
    };
    for (const auto& [error, text] : words)
        if (ec == error) return text;
    return ec.message();
}

// The tests run in order and the first that matches decides the code; faultText's words stay as
// the detail, and anything unmatched counts as a lost connection.
Error mapError(const beast::error_code& ec) {
    auto detail = faultText(ec);
    if (ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again || ec == asio::error::no_data)
        return WebSocketErrors::make(WE::cannotFindHost, detail);
    if (ec == asio::error::connection_refused || ec == asio::error::network_unreachable ||
        ec == asio::error::host_unreachable)
        return WebSocketErrors::make(WE::cannotConnect, detail);
    if (ec == beast::error::timeout || ec == asio::error::timed_out)
        return WebSocketErrors::make(WE::timedOut, detail);
    if (ec == websocket::error::message_too_big) return WebSocketErrors::make(WE::messageTooLarge, detail);
    if (ec == websocket::error::closed) return WebSocketErrors::make(WE::notConnected, detail);
    if (ec == websocket::error::upgrade_declined) return WebSocketErrors::make(WE::upgradeRefused, detail);
    // For OpenSSL's own errors, the reason packed into the code tells a failed certificate check
    // from every other TLS failure.
    if (ec.category() == asio::error::get_ssl_category()) {
        if (ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == SSL_R_CERTIFICATE_VERIFY_FAILED)
            return WebSocketErrors::make(WE::certificateUntrusted, detail);
        return WebSocketErrors::make(WE::secureConnectionFailed, detail);
    }
    // A peer that drops TCP without a TLS close_notify shows as stream_truncated, treated here
    // like eof or a reset.
    if (ec == asio::ssl::error::stream_truncated || ec == asio::error::eof || ec == asio::error::connection_reset ||
        ec == asio::error::broken_pipe || ec == asio::error::connection_aborted)
        return WebSocketErrors::make(WE::connectionLost, detail);
    if (ec == websocket::condition::handshake_failed || ec == websocket::condition::protocol_violation)
        return WebSocketErrors::make(WE::protocolError, detail);
    return WebSocketErrors::make(WE::connectionLost, detail);
}

// What the connection needs from a ws or wss URL; only parseTarget fills it.
struct Target {
    bool secure = false;
    std::string host;        // for resolving, without IPv6 brackets
    std::string port;
    std::string hostHeader;  // host[:port] as the URL wrote it
    std::string resource;    // path and query
    bool hostIsAddress = false;
};

std::optional<Target> parseTarget(const std::string& text) {
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed || !readsLikeCurl(*parsed)) return std::nullopt;  // else another host than the one given
    const auto& url = *parsed;
    Target target;
    auto scheme = std::string(url.scheme());
    if (scheme == "wss")
        target.secure = true;
    else if (scheme != "ws")
        return std::nullopt;
    if (!url.has_authority() || url.encoded_host().empty()) return std::nullopt;
    switch (url.host_type()) {
        case boost::urls::host_type::ipv4:
            target.host = url.host_address();
            target.hostIsAddress = true;
            break;
        case boost::urls::host_type::ipv6:
            target.host = url.host_address();
            target.hostIsAddress = true;
            break;
        case boost::urls::host_type::name:
            target.host = url.host_name();
            break;
        default:
            return std::nullopt;
    }
    // With no port in the URL, wss defaults to 443 and ws to 80.
    target.port = url.has_port() ? std::string(url.port()) : (target.secure ? "443" : "80");
    target.hostHeader = std::string(url.encoded_host_and_port());
    target.resource = std::string(url.encoded_target());
    // A URL with no path or query still needs "/" as the request target.
    if (target.resource.empty()) target.resource = "/";
    return target;
}

// A handler of a task's: a throw in it ends that task with the exception's
// text, never the layer's thread and with it the process.
template <typename Task, typename F>
struct Guarded {
    // The guard's own reference is weak, so a queued handler does not keep its task alive through
    // it, and a throw after the task is gone is dropped.
    std::weak_ptr<Task> task;
    F handler;

    template <typename... Args>
    auto operator()(Args&&... args) -> decltype(handler(std::forward<Args>(args)...)) {
        try {
            handler(std::forward<Args>(args)...);
        } catch (const std::exception& e) {
            // Only std::exception is caught; it ends the task through failOnException with
            // protocolError and the exception's text.
            if (auto self = task.lock()) self->failOnException(e.what());
        }
    }
};

// The layer under the WebSocket stream: passes bytes through, following the
// incoming ones for the peer's close frame.
template <typename Next>
class ClientLayer {
public:
    using executor_type = typename Next::executor_type;

    // Forwards the stream's constructor arguments, io_ or io_ and tls_, to the layer below.
    template <typename... Args>
    explicit ClientLayer(Args&&... args) : next_(std::forward<Args>(args)...) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    Next& next_layer() noexcept { return next_; }
    const Next& next_layer() const noexcept { return next_; }
    const CloseFrameScanner& incoming() const { return incoming_; }

    template <typename Buffers, typename Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return next_.async_write_some(buffers, std::forward<Token>(token));
    }

    // Composed read in two entries. The first (started false) starts the inner read with itself as
    // the handler. The second is that read's completion: it feeds exactly `read` bytes to the
    // scanner, spread over the caller's buffers in order, then completes with the same error and
    // count.
    template <typename Buffers, typename Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return asio::async_compose<Token, void(beast::error_code, std::size_t)>(
            [this, buffers, started = false](auto& self, beast::error_code ec = {}, std::size_t read = 0) mutable {
                if (!started) {
                    started = true;
                    next_.async_read_some(buffers, std::move(self));
                    return;
                }
                auto left = read;
                for (auto it = asio::buffer_sequence_begin(buffers); left > 0 && it != asio::buffer_sequence_end(buffers);
                     ++it) {
                    const asio::mutable_buffer buffer(*it);
                    // A buffer takes at most its own size; read = 10 over buffers of 6 and 8 feeds
                    // 6, then 4.
                    const auto taken = std::min(left, buffer.size());
                    incoming_.feed(static_cast<const std::uint8_t*>(buffer.data()), taken);
                    left -= taken;
                }
                self.complete(ec, read);
            },
            token, next_);
    }

private:
    Next next_;
    CloseFrameScanner incoming_;
};

// Beast waits here, once the close frames are out, for the peer to drop TCP,
// which a silent peer never does. The task ends instead, and its owner hears
// of the failure at once; the peer already has our close frame and FIN.
template <typename Next, typename Handler>
void async_teardown(beast::role_type, ClientLayer<Next>& layer, Handler&& handler) {
    beast::error_code ignored;
    beast::get_lowest_layer(layer).socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Posted rather than called, so Beast's handler never runs inside the call that started the
    // teardown.
    asio::post(layer.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), beast::error_code{}));
}

using PlainStream = websocket::stream<ClientLayer<beast::tcp_stream>>;
using TlsStream = websocket::stream<ClientLayer<ssl::stream<beast::tcp_stream>>>;

// All members except maximumMessageSize_ and counted_ are touched only on io_'s thread. Those two
// are atomic because setMaximumMessageSize, resume and the destructor may run on any thread.
class BeastTask final : public WebSocketTask, public std::enable_shared_from_this<BeastTask> {
public:
    BeastTask(std::shared_ptr<void> session, asio::io_context& io, ssl::context& tls, WebSocketRequest request,
              WebSocketCallbacks callbacks)
        : session_(std::move(session)), io_(io), tls_(tls), request_(std::move(request)),
          callbacks_(std::move(callbacks)), resolver_(io), deadline_(io) {}
    // A task dropped before it ended (its session gone) is no longer live either.
    ~BeastTask() override { uncount(); }

    template <typename F>
    Guarded<BeastTask, F> guarded(F handler) {
        return {weak_from_this(), std::move(handler)};
    }

    void failOnException(const char* what) {
        auto error = WebSocketErrors::make(WE::protocolError, what);
        // The pending calls and the owner both get protocolError with the thrown text.
        finish(error, error, std::nullopt);
    }

    // Takes effect at the next read, since upgrade and readNext both apply it to the stream.
    void setMaximumMessageSize(std::size_t bytes) override { maximumMessageSize_.store(bytes); }

    void resume() override {
        // Counts the task at most once. Only the first resume turns uncounted into counting; after
        // uncount the state is uncountedForGood and never counts again. start ignores all but the
        // first call.
        int notCounted = uncounted;
        if (counted_.compare_exchange_strong(notCounted, counting)) ConnectionCount::webSockets().add();
        asio::post(io_, guarded([self = shared_from_this()] { self->start(); }));
    }

    void send(WebSocketOutgoing message, SendCompletion completion) override {
        asio::post(io_, guarded([self = shared_from_this(), message = std::move(message),
                                 completion = std::move(completion)]() mutable {
            self->enqueue(Outgoing{std::move(message), std::move(completion), false});
        }));
    }

    // A ping is an Outgoing with no message; its completion runs when the matching pong arrives,
    // not when the ping is written.
    void sendPing(SendCompletion pongReceiveHandler) override {
        asio::post(io_, guarded([self = shared_from_this(), handler = std::move(pongReceiveHandler)]() mutable {
            self->enqueue(Outgoing{{}, std::move(handler), true});
        }));
    }

    // A batch of at most one message; an empty batch that carries no error still reaches the
    // caller as protocolError.
    void receive(ReceiveCompletion completion) override {
        receiveBatch(1, [completion = std::move(completion)](WebSocketBatch batch) {
            if (batch.messages.empty())
                completion(std::move(batch.error).value_or(WebSocketErrors::make(WE::protocolError)));
            else
                completion(std::move(batch.messages.front()));
        });
    }

    void receiveBatch(std::size_t most, BatchCompletion completion) override {
        asio::post(io_, guarded([self = shared_from_this(), most, completion = std::move(completion)]() mutable {
            // A receive after the end fails at once with the task's final error.
            if (self->phase_ == Phase::ended) {
                completion({{}, self->endErrorForCalls()});
                return;
            }
            // most of 0 is raised to 1, so every receiver takes at least one message.
            self->receivers_.push_back({std::max<std::size_t>(most, 1), std::move(completion)});
            self->pumpReads();
        }));
    }

    void cancel(int closeCode, Bytes reason) override {
        asio::post(io_, guarded([self = shared_from_this(), closeCode, reason = std::move(reason)] {
            self->startCancel(closeCode, reason);
        }));
    }

    // Session shutdown: end at once, without a close handshake.
    void forceEnd() {
        // Used by Impl::shutdown on the io_ thread; both the pending calls and the owner hear
        // cancelled.
        finish(WebSocketErrors::make(WE::cancelled), WebSocketErrors::make(WE::cancelled), std::nullopt);
    }

private:
    enum class Phase { idle, connecting, open, closing, ended };
    struct Outgoing {
        WebSocketOutgoing message;
        SendCompletion completion;
        bool ping = false;
    };

    // Header fields must travel as given: none may add a line or exceed the limit.
    bool headersSendable() const {
        // Subprotocols are joined exactly as the decorator joins them, so the checked value is the
        // one that is sent.
        std::string protocols;
        for (const auto& protocol : request_.subprotocols) protocols += (protocols.empty() ? "" : ", ") + protocol;
        return std::all_of(request_.headers.begin(), request_.headers.end(),
                           [](const auto& header) { return isSendableHeader(header.first, header.second); }) &&
               isSendableHeader("Sec-WebSocket-Protocol", protocols);
    }

    // Runs f on whichever stream exists; before start creates one, f is not called.
    template <typename F>
    void withStream(F&& f) {
        if (plain_)
            f(*plain_);
        else if (secure_)
            f(*secure_);
    }

    // nullptr until start has created a stream; the timer and finish check for it.
    beast::tcp_stream* lowest() {
        if (plain_) return &beast::get_lowest_layer(*plain_);
        if (secure_) return &beast::get_lowest_layer(*secure_);
        return nullptr;
    }

    void start() {
        // Only the first start acts; a resume after the task began or ended changes nothing.
        if (phase_ != Phase::idle) return;
        auto target = parseTarget(request_.url);
        if (!target) {
            finish(WebSocketErrors::make(WE::badURL), WebSocketErrors::make(WE::badURL), std::nullopt);
            return;
        }
        if (!headersSendable()) {
            auto refused = WebSocketErrors::make(WE::badURL, "a header field cannot be sent as given");
            finish(refused, refused, std::nullopt);
            return;
        }
        target_ = *target;
        phase_ = Phase::connecting;
        if (target_.secure)
            secure_ = std::make_unique<TlsStream>(io_, tls_);
        else
            plain_ = std::make_unique<PlainStream>(io_);
        // The opening deadline is at least 1 ms: a timeoutSeconds of 0 or below gives 1 ms, and
        // 2.5 gives 2500 ms.
        deadline_.expires_after(std::chrono::milliseconds(
            static_cast<long long>(std::max(0.001, request_.timeoutSeconds) * 1000)));
        // The timer does not end the task itself. It cancels the resolve or closes the socket, and
        // the step in flight then fails through connectingFailed, which reports timedOut because
        // timedOut_ is set.
        deadline_.async_wait(guarded([weak = weak_from_this()](beast::error_code ec) {
            auto self = weak.lock();
            // ec is set when the wait is cancelled, as onUpgraded and finish do.
            if (!self || ec || self->phase_ != Phase::connecting) return;
            self->timedOut_ = true;
            self->resolver_.cancel();
            if (auto* layer = self->lowest()) layer->socket().close();
        }));
        resolver_.async_resolve(target_.host, target_.port,
                                guarded([self = shared_from_this()](beast::error_code ec,
                                                                    tcp::resolver::results_type results) {
                                    self->onResolved(ec, std::move(results));
                                }));
    }

    // True tells the caller to stop: the task has left connecting, or ec has just ended it here.
    // httpStatus goes to the owner for a refused upgrade.
    bool connectingFailed(const beast::error_code& ec, std::optional<int> httpStatus = std::nullopt) {
        if (phase_ != Phase::connecting) return true;  // cancelled or ended meanwhile
        if (!ec) return false;
        auto error = timedOut_ ? WebSocketErrors::make(WE::timedOut, "opening handshake") : mapError(ec);
        finish(error, error, httpStatus);
        return true;
    }

    void onResolved(beast::error_code ec, tcp::resolver::results_type results) {
        if (connectingFailed(ec)) return;
        // async_connect tries the resolved endpoints in turn until one connects.
        lowest()->async_connect(results,
                                guarded([self = shared_from_this()](beast::error_code error, const tcp::endpoint&) {
                                    self->onConnected(error);
                                }));
    }

    void onConnected(beast::error_code ec) {
        if (connectingFailed(ec)) return;
        // Setting TCP_NODELAY writes its own outcome into ec, which is not checked further.
        lowest()->socket().set_option(tcp::no_delay(true), ec);
        if (!secure_) {
            upgrade(*plain_);
            return;
        }
        auto& tlsLayer = secure_->next_layer().next_layer();
        // SNI is sent only for a name, never for an IP literal; if OpenSSL cannot set it, the task
        // ends as a failed secure connection.
        if (!target_.hostIsAddress && !SSL_set_tlsext_host_name(tlsLayer.native_handle(), target_.host.c_str())) {
            finish(WebSocketErrors::make(WE::secureConnectionFailed, "SNI"),
                   WebSocketErrors::make(WE::secureConnectionFailed, "SNI"), std::nullopt);
            return;
        }
        // The callback captures this, so the certificateRejected_ flag belongs to this task. It
        // lets a handshake failure be reported as an untrusted certificate rather than a general
        // TLS failure.
        tlsLayer.set_verify_mode(ssl::verify_peer);
        // The chain is checked by OpenSSL, the name here; either refusal is an untrusted certificate.
        tlsLayer.set_verify_callback([this, check = ssl::host_name_verification(target_.host)](
                                         bool preverified, ssl::verify_context& context) mutable {
            bool ok = check(preverified, context);
            if (!ok) certificateRejected_ = true;
            return ok;
        });
        tlsLayer.async_handshake(ssl::stream_base::client, guarded([self = shared_from_this()](beast::error_code error) {
            // A handshake cut short by the deadline reports timedOut even when the certificate
            // check had also failed.
            if (error && self->certificateRejected_ && !self->timedOut_) {
                auto untrusted = WebSocketErrors::make(WE::certificateUntrusted, error.message());
                self->finish(untrusted, untrusted, std::nullopt);
                return;
            }
            if (self->connectingFailed(error)) return;
            self->upgrade(*self->secure_);
        }));
    }

    template <typename Stream>
    void upgrade(Stream& ws) {
        websocket::stream_base::timeout timeouts{};
        // The opening deadline is our own timer; this bounds the close handshake as well.
        timeouts.handshake_timeout = std::chrono::milliseconds(
            static_cast<long long>(std::max(0.001, request_.timeoutSeconds) * 1000));
        // No idle timeout and no automatic pings: an open connection stays up until a side closes
        // it or the socket fails, and the owner tests liveness with sendPing.
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        ws.set_option(timeouts);
        // User-Agent is set first, and set() replaces an existing field, so an owner's own
        // User-Agent header wins.
        ws.set_option(websocket::stream_base::decorator([this](websocket::request_type& req) {
            req.set(http::field::user_agent, "tabloom");
            for (const auto& [name, value] : request_.headers) req.set(name, value);
            if (!request_.subprotocols.empty()) {
                std::string joined;
                for (const auto& protocol : request_.subprotocols) joined += (joined.empty() ? "" : ", ") + protocol;
                req.set(http::field::sec_websocket_protocol, joined);
            }
        }));
        // With fragmentation off, each message goes out as a single frame.
        ws.auto_fragment(false);
        ws.read_message_max(maximumMessageSize_.load());
        // The stream stores this callback, so it holds the task weakly to avoid a cycle. A pong
        // resolves the oldest ping waiter; a close goes to onCloseFrame.
        ws.control_callback(guarded([weak = weak_from_this()](websocket::frame_type kind, beast::string_view) {
            auto self = weak.lock();
            if (!self) return;
            if (kind == websocket::frame_type::pong) self->onPong();
            if (kind == websocket::frame_type::close) self->onCloseFrame();
        }));
        ws.async_handshake(response_, target_.hostHeader, target_.resource,
                           guarded([self = shared_from_this()](beast::error_code ec) { self->onUpgraded(ec); }));
    }

    void onUpgraded(beast::error_code ec) {
        std::optional<int> status;
        // A status is kept only when a response other than 101 arrived; 0 means none was read. A
        // 403 refusal, for example, reaches the owner as 403.
        if (ec && response_.result_int() != 0 && response_.result_int() != 101)
            status = static_cast<int>(response_.result_int());
        if (connectingFailed(ec, status)) return;
        // Cancelling the deadline makes its wait end with an error, so the timer cannot cut the
        // open connection.
        deadline_.cancel();
        phase_ = Phase::open;
        std::optional<std::string> protocol;
        if (auto it = response_.find(http::field::sec_websocket_protocol); it != response_.end())
            protocol = std::string(it->value());
        if (callbacks_.opened) callbacks_.opened(protocol);
        // Sends queued while connecting go out now, ahead of the first read.
        pumpWrites();
        pumpReads();
    }

    void enqueue(Outgoing outgoing) {
        // Once closing has begun, a send or ping fails at once with the error endErrorForCalls
        // gives.
        if (phase_ == Phase::ended || phase_ == Phase::closing) {
            if (outgoing.completion) outgoing.completion(endErrorForCalls());
            return;
        }
        writes_.push_back(std::move(outgoing));
        pumpWrites();
    }

    void pumpWrites() {
        // One write at a time: writing_ holds the queue while a frame is out.
        if (phase_ != Phase::open || writing_ || writes_.empty()) return;
        writing_ = true;
        // Kept in a shared_ptr captured by the handler, because the buffers point into the
        // message's parts and must stay valid until the write completes.
        auto entry = std::make_shared<Outgoing>(std::move(writes_.front()));
        writes_.pop_front();
        if (entry->ping) {
            withStream([&](auto& ws) {
                ws.async_ping({}, guarded([self = shared_from_this(), entry](beast::error_code ec) {
                    if (!ec) {
                        // A ping that went out moves its completion to pongWaiters_; pongs are
                        // matched to waiters in order.
                        self->pongWaiters_.push_back(std::move(entry->completion));
                    } else if (entry->completion) {
                        auto completion = std::move(entry->completion);
                        completion(self->endErrorOr(ec));
                    }
                    // nullptr, because the ping's completion was handled above.
                    self->onWritten(ec, nullptr);
                }));
            });
            return;
        }
        std::vector<asio::const_buffer> buffers;
        buffers.reserve(entry->message.parts.size());
        for (const auto& part : entry->message.parts)
            if (part && !part->empty()) buffers.emplace_back(part->data(), part->size());
        withStream([&](auto& ws) {
            ws.binary(entry->message.binary);
            ws.async_write(buffers, guarded([self = shared_from_this(), entry](beast::error_code ec, std::size_t) {
                self->onWritten(ec, &entry->completion);
            }));
        });
    }

    void onWritten(beast::error_code ec, SendCompletion* completion) {
        writing_ = false;
        // The sender hears first. endErrorOr gives mapError(ec) while open, or the close's own
        // error once closing.
        if (completion && *completion) (*completion)(ec ? std::optional<Error>(endErrorOr(ec)) : std::nullopt);
        if (ec) {
            if (phase_ == Phase::open) {
                auto error = mapError(ec);
                finish(error, error, std::nullopt);
            } else if (phase_ == Phase::closing) {
                endClosing();
            }
            return;
        }
        // startCancel holds back our close frame while a write is out, so it is sent from here
        // once that write is done.
        if (phase_ == Phase::closing) {
            // After the peer's close Beast has answered it already.
            if (!peerClosed_) closeNow();
            return;
        }
        pumpWrites();
    }

    void pumpReads() {
        // One read at a time, and only while open and a receiver waits.
        if (phase_ != Phase::open || reading_ || receivers_.empty()) return;
        readNext();
    }

    void readNext() {
        reading_ = true;
        withStream([&](auto& ws) {
            // The limit is reapplied for each read, so setMaximumMessageSize applies to the next
            // message.
            ws.read_message_max(maximumMessageSize_.load());
            ws.async_read(readBuffer_, guarded([self = shared_from_this()](beast::error_code ec, std::size_t) {
                self->onRead(ec);
            }));
        });
    }

    void onRead(beast::error_code ec) {
        reading_ = false;
        if (phase_ == Phase::ended) return;
        if (ec) {
            if (phase_ == Phase::closing) {
                // After the peer's close the read ends with the connection; after
                // our own, the close handler ends the task.
                if (peerClosed_) endClosing();
                return;
            }
            if (ec == websocket::error::bad_close_payload && phase_ == Phase::open) {
                // Its reason is not UTF-8; its code still says what the peer meant.
                std::optional<CloseFrameScanner::Close> close;
                // The scanner beneath the stream saw the close frame's bytes, so it still has the
                // code Beast refused along with the reason.
                withStream([&](auto& ws) { close = ws.next_layer().incoming().lastClose(); });
                if (close) {
                    notePeerClose(close->code, std::move(close->reason));
                    endClosing();
                    return;
                }
            }
            auto error = mapError(ec);
            finish(error, error, std::nullopt);
            return;
        }
        WebSocketIncoming message;
        bool nextWhole = false;
        // The count of messages read so far goes with each call to nextMessageWhole.
        ++messagesTaken_;
        withStream([&](auto& ws) {
            message.binary = ws.got_binary();
            nextWhole = ws.next_layer().incoming().nextMessageWhole(messagesTaken_);
        });
        auto data = readBuffer_.data();
        const auto* begin = static_cast<const std::uint8_t*>(data.data());
        // The payload is copied out and the whole buffer consumed, so each read starts into an
        // empty buffer.
        message.data.assign(begin, begin + data.size());
        readBuffer_.consume(readBuffer_.size());
        batch_.push_back(std::move(message));
        // What has arrived whole is read without a trip through the socket.
        if (nextWhole && batch_.size() < receivers_.front().most && phase_ == Phase::open) {
            readNext();
            return;
        }
        deliverBatch();
        // A receiver still waiting starts the next read.
        pumpReads();
    }

    // A read that fails behind messages read already (the task ends then)
    // hands them over with its error, so the owner takes them in order.
    void deliverBatch(std::optional<Error> error = std::nullopt) {
        // The first receiver must exist: onRead reads only while one waits, and finish checks
        // before calling.
        auto receiver = std::move(receivers_.front());
        receivers_.pop_front();
        WebSocketBatch batch{std::move(batch_), std::move(error)};
        batch_.clear();
        receiver.completion(std::move(batch));
    }

    void onPong() {
        // A pong with no ping waiting is ignored.
        if (pongWaiters_.empty()) return;
        auto handler = std::move(pongWaiters_.front());
        pongWaiters_.pop_front();
        if (handler) handler(std::nullopt);
    }

    // The owner hears the peer's close at once; the task ends once Beast's
    // answer is out, or after a grace period when it cannot go out.
    void onCloseFrame() {
        // Only a close that arrives while open is the peer's; after our own cancel, closeNow's
        // completion ends the task.
        if (phase_ != Phase::open) return;
        websocket::close_reason reason;
        withStream([&](auto& ws) { reason = ws.reason(); });
        // A close frame with no code is reported as 1005.
        int code = reason.code == websocket::close_code::none ? noStatusReceived : static_cast<int>(reason.code);
        notePeerClose(code, Bytes(reason.reason.begin(), reason.reason.end()));
        armCloseGrace();
    }

    void notePeerClose(int code, Bytes reason) {
        // A reason of no bytes reaches the owner as nullopt; queued sends then fail as closed by
        // the peer.
        phase_ = Phase::closing;
        peerClosed_ = true;
        std::optional<Bytes> reasonBytes;
        if (!reason.empty()) reasonBytes = std::move(reason);
        if (callbacks_.closed) callbacks_.closed(code, std::move(reasonBytes));
        failPendingWrites(closedByPeer());
    }

    void armCloseGrace() {
        // Reuses deadline_ for the grace period; expires_after cancels any wait still pending on
        // the timer.
        deadline_.expires_after(closeGrace);
        deadline_.async_wait(guarded([weak = weak_from_this()](beast::error_code ec) {
            auto self = weak.lock();
            // A cancelled wait, or a task no longer closing, leaves the end to whoever cancelled
            // it.
            if (!self || ec || self->phase_ != Phase::closing) return;
            self->endClosing();
        }));
    }

    // A close the peer began ends cleanly; one we began ends as cancelled.
    void endClosing() {
        if (peerClosed_)
            finish(closedByPeer(), std::nullopt, std::nullopt);
        else
            finish(cancelled(), cancelled(), std::nullopt);
    }

    void startCancel(int closeCode, const Bytes& reason) {
        // The peer's close is answered already; its owner is done with the socket.
        if (phase_ == Phase::closing && peerClosed_) endClosing();
        if (phase_ == Phase::ended || phase_ == Phase::closing) return;
        // Idle or connecting: nothing is open to close, so the task ends at once as cancelled.
        if (phase_ != Phase::open) {
            finish(cancelled(), cancelled(), std::nullopt);
            return;
        }
        phase_ = Phase::closing;
        closeReason_ = websocket::close_reason(static_cast<std::uint16_t>(closeCode));
        auto reasonText = std::string(reason.begin(), reason.end());
        // A close frame carries at most 125 bytes, two of them the code, so 123 are left for the
        // reason.
        closeReason_.reason = reasonText.substr(0, 123);
        failPendingWrites(cancelled());
        // A peer that reads nothing never lets the close frame out; cut the socket then.
        armCloseGrace();
        // While a write is out, onWritten sends the close frame once that write completes.
        if (!writing_) closeNow();
    }

    void closeNow() {
        withStream([&](auto& ws) {
            // The task ends as cancelled whatever the close's outcome; ClientLayer's teardown lets
            // this complete without the peer's FIN.
            ws.async_close(closeReason_, guarded([self = shared_from_this()](beast::error_code) {
                self->finish(self->cancelled(), self->cancelled(), std::nullopt);
            }));
        });
    }

    void failPendingWrites(const Error& error) {
        // Moved out first, so the completions run over a local queue while writes_ is already
        // empty.
        auto writes = std::move(writes_);
        writes_.clear();
        for (auto& entry : writes)
            if (entry.completion) entry.completion(error);
    }

    // Ends the task once: pending calls fail with `forCalls`, the owner hears `forCompleted`.
    void finish(std::optional<Error> forCalls, std::optional<Error> forCompleted, std::optional<int> httpStatus) {
        // Runs once; later calls return at once.
        if (phase_ == Phase::ended) return;
        // Read before phase_ changes; it decides whether completed runs before or after the calls
        // fail.
        bool neverOpened = phase_ == Phase::idle || phase_ == Phase::connecting;
        phase_ = Phase::ended;
        uncount();
        // endError_ is what any later call gets from endErrorForCalls.
        endError_ = forCalls.value_or(cancelled());
        deadline_.cancel();
        resolver_.cancel();
        // Shutting and closing the socket makes pending Beast operations complete with errors;
        // their handlers then find the task ended.
        if (auto* layer = lowest()) {
            beast::error_code ignored;
            layer->socket().shutdown(tcp::socket::shutdown_both, ignored);
            layer->socket().close(ignored);
        }
        // Nothing more will be reported, so the owner's captures go.
        auto callbacks = std::move(callbacks_);
        callbacks_ = {};
        // A connection that never opened ends by its completion first (which
        // alone carries the status of a refused upgrade). An open one fails
        // the calls it cut short first, so a receive failure reaches the owner
        // with its own cause.
        if (neverOpened && callbacks.completed) callbacks.completed(forCompleted, httpStatus);
        // Messages read for the first receiver are handed over with the end error, ahead of the
        // receivers that get nothing.
        if (!batch_.empty() && !receivers_.empty()) deliverBatch(endError_);
        auto receivers = std::move(receivers_);
        receivers_.clear();
        for (auto& receiver : receivers) receiver.completion({{}, endError_});
        failPendingWrites(endError_);
        auto pongs = std::move(pongWaiters_);
        pongWaiters_.clear();
        for (auto& handler : pongs)
            if (handler) handler(endError_);
        if (!neverOpened && callbacks.completed) callbacks.completed(std::move(forCompleted), httpStatus);
    }

    Error cancelled() const { return WebSocketErrors::make(WE::cancelled); }
    static Error closedByPeer() { return WebSocketErrors::make(WE::notConnected, "closed by peer"); }
    // While closing, calls fail as closed by the peer or as cancelled, whichever side began the
    // close; once ended, with the final error.
    Error endErrorForCalls() const {
        if (phase_ == Phase::ended) return endError_;
        return peerClosed_ ? closedByPeer() : cancelled();
    }
    // Once closing or ended, a Beast error is reported as the close's cause, not as the socket
    // error behind it.
    Error endErrorOr(const beast::error_code& ec) const {
        return phase_ == Phase::ended || phase_ == Phase::closing ? endErrorForCalls() : mapError(ec);
    }

    std::shared_ptr<void> session_;  // keeps io_ and tls_ alive
    asio::io_context& io_;
    ssl::context& tls_;
    WebSocketRequest request_;
    WebSocketCallbacks callbacks_;
    std::atomic<std::size_t> maximumMessageSize_{defaultMaximumMessageSize};
    tcp::resolver resolver_;
    asio::steady_timer deadline_;
    Target target_;
    std::unique_ptr<PlainStream> plain_;
    std::unique_ptr<TlsStream> secure_;
    websocket::response_type response_;
    Phase phase_ = Phase::idle;
    // Counted among the process's live connections from resume() to the end.
    enum : int { uncounted, counting, uncountedForGood };
    std::atomic<int> counted_{uncounted};
    // exchange makes it happen once: only a task that was counting removes its count. A task never
    // counted is marked as well, so a later resume cannot count it.
    void uncount() {
        if (counted_.exchange(uncountedForGood) == counting) ConnectionCount::webSockets().remove();
    }
    bool timedOut_ = false;
    bool certificateRejected_ = false;
    bool writing_ = false;
    bool reading_ = false;
    bool peerClosed_ = false;
    std::deque<Outgoing> writes_;
    struct Receiver {
        std::size_t most = 1;
        BatchCompletion completion;
    };
    std::deque<Receiver> receivers_;
    // Messages read for the first receiver, not yet handed over.
    std::vector<WebSocketIncoming> batch_;
    // Counts messages read over the task's life, for the scanner's look-ahead.
    std::uint64_t messagesTaken_ = 0;
    std::deque<SendCompletion> pongWaiters_;
    beast::flat_buffer readBuffer_;
    websocket::close_reason closeReason_;
    Error endError_;
};

}  // namespace

// Owns the io_context, the TLS context and the thread that runs every task of one session. The
// work guard keeps run() going while no task is active.
class WebSocketSession::Impl : public std::enable_shared_from_this<Impl> {
public:
    // TLS 1.2 or newer, with peer verification. A trust store or an extra root that cannot be
    // loaded is logged and skipped, and the session is made anyway.
    explicit Impl(const Configuration& configuration) : tls_(ssl::context::tls_client), guard_(io_.get_executor()) {
        SSL_CTX_set_min_proto_version(tls_.native_handle(), TLS1_2_VERSION);
        tls_.set_verify_mode(ssl::verify_peer);
        beast::error_code ec;
        if (configuration.useSystemTrustStore) {
            tls_.set_default_verify_paths(ec);
            if (ec) platformLog(LogLevel::warning, "websocket", "system trust store unavailable: " + ec.message());
        }
        for (const auto& pem : configuration.extraRootCertificatesPEM) {
            tls_.add_certificate_authority(asio::buffer(pem), ec);
            if (ec) platformLog(LogLevel::warning, "websocket", "extra root certificate refused: " + ec.message());
        }
    }

    void start() {
        // The thread keeps the state alive, so the session may be released
        // from one of its own callbacks.
        thread_ = std::thread([self = shared_from_this()] {
            pthread_setname_np(pthread_self(), "tabloom.ws");
            // Tasks end on their own throws; anything else is noted and the
            // thread serves on.
            for (;;) {
                // run() returns once the guard is reset and no work is left; that return ends the
                // thread.
                try {
                    self->io_.run();
                    return;
                } catch (const std::exception& e) {
                    platformLog(LogLevel::warning, "websocket", std::string("handler failed: ") + e.what());
                }
            }
        });
    }

    // Ends every live task on the io thread, then releases the work guard so run() can return. The
    // thread is joined, or detached when shutdown runs on that thread itself, as from a task's
    // callback, because a thread cannot join itself.
    void shutdown() {
        asio::post(io_, [self = shared_from_this()] {
            std::lock_guard lock(self->mutex_);
            // The mutex guards tasks_ against makeTask calls on other threads.
            for (auto& weak : self->tasks_)
                if (auto task = weak.lock()) task->forceEnd();
            self->tasks_.clear();
        });
        guard_.reset();
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }

    WebSocketTaskPtr makeTask(const WebSocketRequest& request, WebSocketCallbacks callbacks) {
        // The task holds the Impl as its session, so io_ and tls_ outlive every task.
        auto task = std::make_shared<BeastTask>(shared_from_this(), io_, tls_, request, std::move(callbacks));
        std::lock_guard lock(mutex_);
        // Entries of tasks already destroyed are pruned on each new task, so tasks_ does not grow
        // without end.
        std::erase_if(tasks_, [](const auto& weak) { return weak.expired(); });
        tasks_.push_back(task);
        return task;
    }

private:
    asio::io_context io_;
    ssl::context tls_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<BeastTask>> tasks_;
};

WebSocketSession::WebSocketSession() : WebSocketSession(Configuration{}) {}
// The session's thread starts here, so tasks can run as soon as the constructor returns.
WebSocketSession::WebSocketSession(Configuration configuration) : impl_(std::make_shared<Impl>(configuration)) {
    impl_->start();
}
// Shuts the session down: live tasks end as cancelled, even those still held elsewhere.
WebSocketSession::~WebSocketSession() { impl_->shutdown(); }

WebSocketTaskPtr WebSocketSession::makeTask(const WebSocketRequest& request, WebSocketCallbacks callbacks) {
    return impl_->makeTask(request, std::move(callbacks));
}

}  // namespace tabloom::plat
