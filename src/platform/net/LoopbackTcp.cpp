// Asio implementation of the loopback TCP connection and listener. All
// socket work runs on the network thread; every result is handed to the
// owner's queue.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "platform/log/SystemLog.h"
#include "platform/net/NetworkQueue.h"
#include "platform/net/PeerOwner.h"
#include "platform/net/TcpConnection.h"
#include "platform/net/TcpListener.h"

namespace tabloom::plat {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr std::string_view logTag = "loopback";

// Both ends are always 127.0.0.1.
tcp::endpoint loopbackEndpoint(std::uint16_t port) { return {asio::ip::address_v4::loopback(), port}; }

// Asio opens and accepts without close-on-exec: a process this one starts
// must not keep the port or a peer.
void keepFromChildren(int fd) {
    // Reads the current flags first so the other descriptor flags are kept; a negative fd, from a
    // socket that did not open, is left alone.
    if (fd >= 0) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// failed and cancelled are terminal: transition ignores every change after them.
bool isFinal(TcpState state) { return state == TcpState::failed || state == TcpState::cancelled; }

std::error_code toStd(const error_code& ec) { return ec; }

// Given to each receive and send that a final state or the connection's own close cuts off.
const std::error_code cancelledError = std::make_error_code(std::errc::operation_canceled);

// Errors after which accept() is simply called again (accept(2)).
bool isTransientAcceptError(const error_code& ec) {
    // Any other error moves the listener to failed.
    switch (ec.value()) {
        case ECONNABORTED: case EINTR: case EAGAIN: case EPROTO: case ENETDOWN: case ENOPROTOOPT:
        case EHOSTDOWN: case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH:
            return true;
        default:
            return false;
    }
}

// A loopback TCP connection, either dialed by makeLoopbackConnection or accepted by AsioListener.
// Public calls post to the network thread and return at once. The socket, the pending queues and
// ioState_ are touched only on that thread, while handlers and completions are delivered on the
// queue given to start. Each posted lambda holds a shared_ptr, so the object lives until its
// network work has run.
class AsioConnection final : public TcpConnection, public std::enable_shared_from_this<AsioConnection> {
public:
    AsioConnection(tcp::socket socket, bool accepted, std::uint16_t port)
        : socket_(std::move(socket)), timer_(networkContext()), accepted_(accepted), port_(port) {}

    void setStateHandler(StateHandler handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    // Only the first start counts; a later call is ignored, whatever queue it brings.
    void start(QueuePtr queue) override {
        {
            std::lock_guard lock(mutex_);
            if (queue_) return;
            queue_ = std::move(queue);
        }
        asio::post(networkContext(), [self = shared_from_this()] { self->startOnIo(); });
    }

    // The span must stay valid until its completion runs; receives are served one at a time, in
    // the order they were posted.
    void receive(std::span<std::uint8_t> into, ReceiveCompletion completion) override {
        asio::post(networkContext(), [self = shared_from_this(), into, completion = std::move(completion)]() mutable {
            self->receives_.push_back({into, std::move(completion)});
            self->pumpReads();
        });
    }

    // Sends are written one at a time in posting order, and each completes once all its parts are
    // written.
    void send(std::vector<SharedBytes> parts, SendCompletion completion) override {
        asio::post(networkContext(), [self = shared_from_this(), parts = std::move(parts),
                                 completion = std::move(completion)]() mutable {
            self->sends_.push_back({std::move(parts), std::move(completion)});
            self->pumpWrites();
        });
    }

    // Posted like every other call, so it takes effect after any receive or send posted before it.
    void cancel() override {
        asio::post(networkContext(), [self = shared_from_this()] { self->transition(TcpState::cancelled, {}); });
    }

    // observed_ is updated on the owner's queue just before the state handler runs, so it can lag
    // behind ioState_.
    TcpState state() const override { return observed_.load(std::memory_order_acquire); }

private:
    struct PendingReceive {
        std::span<std::uint8_t> into;
        ReceiveCompletion completion;
    };
    struct PendingSend {
        std::vector<SharedBytes> parts;
        SendCompletion completion;
    };

    QueuePtr queue() {
        std::lock_guard lock(mutex_);
        return queue_;
    }

    // An accepted socket skips connecting. A dialed one opens its socket here so it can be marked
    // close-on-exec before the connect.
    void startOnIo() {
        if (ioState_ != TcpState::setup) return;  // cancelled before it started
        transition(TcpState::preparing, {});
        if (accepted_) {
            becomeReady();  // the listener checked the peer already
            return;
        }
        if (!socket_.is_open()) {
            error_code ignored;  // a socket that did not open fails the connect below
            socket_.open(tcp::v4(), ignored);
            keepFromChildren(socket_.native_handle());
        }
        socket_.async_connect(loopbackEndpoint(port_),
                              [self = shared_from_this()](const error_code& ec) { self->connected(ec); });
    }

    // A refused connect means no listener is there yet: the socket is closed and the state becomes
    // waiting, not failed. Any other error fails the connection.
    void connected(const error_code& ec) {
        if (ioState_ != TcpState::preparing) return;
        if (ec == asio::error::connection_refused) {
            error_code ignored;
            socket_.close(ignored);
            transition(TcpState::waiting, toStd(ec));
            return;
        }
        if (ec) {
            transition(TcpState::failed, toStd(ec));
            return;
        }
        checkListener();
    }

    // The listener's end may still be finishing its handshake when ours is
    // done; its owner is known once it is.
    void checkListener() {
        if (ioState_ != TcpState::preparing) return;
        const int fd = socket_.native_handle();
        auto owner = loopbackPeerOwner(fd);
        if (!owner && ++ownerChecks_ < maxOwnerChecks) {
            timer_.expires_after(std::chrono::milliseconds(1));
            timer_.async_wait([self = shared_from_this()](const error_code& ec) {
                // An error here is the cancel from a final transition, and nothing follows it.
                if (!ec) self->checkListener();
            });
            return;
        }
        // Budget spent: one last look before deciding.
        if (!owner) owner = loopbackPeerOwner(fd);
        std::string why;
        if (!peerIsSameUser(fd, owner, why)) {
            platformLog(LogLevel::warning, logTag,
                        "refused the listener on port " + std::to_string(port_) + ": " + why);
            transition(TcpState::failed, std::make_error_code(std::errc::permission_denied));
            return;
        }
        becomeReady();
    }

    // Turns off Nagle's algorithm so small messages go out at once, then starts any receives and
    // sends that were queued before ready.
    void becomeReady() {
        error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
        transition(TcpState::ready, {});
        pumpReads();
        pumpWrites();
    }

    // A state already in place is dropped, and nothing changes after a final state. A final state
    // closes the socket, which aborts any read or write in flight; those end through readDone and
    // writeDone, while the pumps fail the rest of the queue with cancelledError.
    void transition(TcpState state, std::error_code error) {
        if (isFinal(ioState_) || ioState_ == state) return;
        ioState_ = state;
        if (isFinal(state)) {
            error_code ignored;
            socket_.close(ignored);
            timer_.cancel();
        }
        // With no queue, because start was never called, state changes are not reported.
        if (QueuePtr q = queue()) {
            deliverOnQueue(q, [self = shared_from_this(), state, error] {
                self->observed_.store(state, std::memory_order_release);
                StateHandler handler;
                {
                    std::lock_guard lock(self->mutex_);
                    handler = self->handler_;
                    if (isFinal(state)) self->handler_ = nullptr;  // nothing follows; let captures go
                }
                if (handler) handler(state, error);
            });
        }
        if (isFinal(state)) {
            pumpReads();
            pumpWrites();
        }
    }

    // Each result is posted to the owner's queue; with no queue it is dropped.
    void completeReceive(ReceiveCompletion completion, std::size_t received, bool isComplete, std::error_code error) {
        if (QueuePtr q = queue())
            deliverOnQueue(q, [completion = std::move(completion), received, isComplete, error] {
                completion(received, isComplete, error);
            });
    }

    void completeSend(SendCompletion completion, std::error_code error) {
        if (!completion) return;
        if (QueuePtr q = queue()) deliverOnQueue(q, [completion = std::move(completion), error] { completion(error); });
    }

    // At most one read is in flight. In a final state every queued receive completes with
    // cancelledError; before ready, the receives wait.
    void pumpReads() {
        if (reading_ || receives_.empty()) return;
        if (isFinal(ioState_)) {
            while (!receives_.empty()) {
                completeReceive(std::move(receives_.front().completion), 0, false, cancelledError);
                receives_.pop_front();
            }
            return;
        }
        if (ioState_ != TcpState::ready) return;
        PendingReceive& next = receives_.front();
        // An empty buffer can hold nothing, so it fails with invalid_argument and the next receive
        // is tried.
        if (next.into.empty()) {
            completeReceive(std::move(next.completion), 0, false, std::make_error_code(std::errc::invalid_argument));
            receives_.pop_front();
            pumpReads();
            return;
        }
        reading_ = true;
        socket_.async_read_some(asio::buffer(next.into.data(), next.into.size()),
                                [self = shared_from_this()](const error_code& ec, std::size_t received) {
                                    self->readDone(ec, received);
                                });
    }

    // The front entry is the one being read, since only one read is outstanding. Data gives
    // isComplete false. End of stream gives 0 bytes and isComplete true and leaves the state
    // alone. operation_aborted comes from the connection's own close and maps to cancelledError,
    // and any other error also fails the connection.
    void readDone(const error_code& ec, std::size_t received) {
        reading_ = false;
        ReceiveCompletion completion = std::move(receives_.front().completion);
        receives_.pop_front();
        if (!ec) {
            completeReceive(std::move(completion), received, false, {});
        } else if (ec == asio::error::eof) {
            completeReceive(std::move(completion), 0, true, {});
        } else {
            bool ours = ec == asio::error::operation_aborted;
            completeReceive(std::move(completion), 0, false, ours ? cancelledError : toStd(ec));
            if (!ours) transition(TcpState::failed, toStd(ec));
        }
        pumpReads();
    }

    void pumpWrites() {
        if (writing_ || sends_.empty()) return;
        if (isFinal(ioState_)) {
            while (!sends_.empty()) {
                completeSend(std::move(sends_.front().completion), cancelledError);
                sends_.pop_front();
            }
            return;
        }
        if (ioState_ != TcpState::ready) return;
        writing_ = true;
        // Null and empty parts are skipped; a send left with no bytes still completes.
        std::vector<asio::const_buffer> buffers;
        for (const SharedBytes& part : sends_.front().parts)
            if (part && !part->empty()) buffers.emplace_back(part->data(), part->size());
        // async_write either writes every buffer or reports an error, so a partial write is never
        // reported as success.
        asio::async_write(socket_, buffers, [self = shared_from_this()](const error_code& ec, std::size_t) {
            self->writeDone(ec);
        });
    }

    void writeDone(const error_code& ec) {
        writing_ = false;
        SendCompletion completion = std::move(sends_.front().completion);
        sends_.pop_front();
        // The connection's own close gives cancelledError with no further transition; a real write
        // error fails the connection after its completion is posted.
        bool ours = ec == asio::error::operation_aborted;
        completeSend(std::move(completion), !ec ? std::error_code() : ours ? cancelledError : toStd(ec));
        if (ec && !ours) transition(TcpState::failed, toStd(ec));
        pumpWrites();
    }

    static constexpr int maxOwnerChecks = 200;

    // I/O thread only.
    tcp::socket socket_;
    // Paces checkListener, and a final transition cancels it.
    asio::steady_timer timer_;
    int ownerChecks_ = 0;
    const bool accepted_;
    const std::uint16_t port_;
    TcpState ioState_ = TcpState::setup;
    std::deque<PendingReceive> receives_;
    std::deque<PendingSend> sends_;
    // Mark the single read and the single write in flight.
    bool reading_ = false;
    bool writing_ = false;

    // mutex_ guards only the handler and the queue, which public calls set from other threads.
    mutable std::mutex mutex_;
    StateHandler handler_;
    QueuePtr queue_;
    std::atomic<TcpState> observed_{TcpState::setup};
};

// Accepts loopback connections on the network thread and keeps accepting until it reaches a final
// state. Each connection that passes the check is marked close-on-exec and handed to the
// new-connection handler on the owner's queue.
class AsioListener final : public TcpListener, public std::enable_shared_from_this<AsioListener> {
public:
    // port_ is read from the bound endpoint, so it holds the real port even when the system chose
    // it.
    explicit AsioListener(tcp::acceptor acceptor)
        : acceptor_(std::move(acceptor)), port_(acceptor_.local_endpoint().port()) {}

    void setNewConnectionHandler(NewConnectionHandler handler) override {
        std::lock_guard lock(mutex_);
        connectionHandler_ = std::move(handler);
    }

    void setStateHandler(StateHandler handler) override {
        std::lock_guard lock(mutex_);
        stateHandler_ = std::move(handler);
    }

    void start(QueuePtr queue) override {
        {
            std::lock_guard lock(mutex_);
            if (queue_) return;
            queue_ = std::move(queue);
        }
        asio::post(networkContext(), [self = shared_from_this()] {
            // If a cancel ran first, the listener stays cancelled and never accepts.
            if (self->ioState_ != TcpState::setup) return;
            self->transition(TcpState::ready, {});
            self->acceptNext();
        });
    }

    void cancel() override {
        asio::post(networkContext(), [self = shared_from_this()] { self->transition(TcpState::cancelled, {}); });
    }

    std::uint16_t port() const override { return port_; }

private:
    QueuePtr queue() {
        std::lock_guard lock(mutex_);
        return queue_;
    }

    void acceptNext() {
        acceptor_.async_accept([self = shared_from_this()](const error_code& ec, tcp::socket socket) {
            self->accepted(ec, std::move(socket));
        });
    }

    void accepted(const error_code& ec, tcp::socket socket) {
        // Results that arrive after a final state are dropped, since the acceptor is closed by
        // then.
        if (ioState_ != TcpState::ready) return;
        if (ec) {
            if (isTransientAcceptError(ec))
                acceptNext();
            else
                transition(TcpState::failed, toStd(ec));
            return;
        }
        std::string why;
        // A peer that fails the check is logged and closed, never handed out, and accepting goes
        // on.
        if (!peerIsSameUser(socket.native_handle(), why)) {
            platformLog(LogLevel::warning, logTag,
                        "closed a connection to port " + std::to_string(port_) + ": " + why);
            error_code ignored;
            socket.close(ignored);
            acceptNext();
            return;
        }
        keepFromChildren(socket.native_handle());
        auto connection = std::make_shared<AsioConnection>(std::move(socket), true, port_);
        if (QueuePtr q = queue())
            deliverOnQueue(q, [self = shared_from_this(), connection] {
                NewConnectionHandler handler;
                {
                    std::lock_guard lock(self->mutex_);
                    handler = self->connectionHandler_;
                }
                // With no handler set, the connection is cancelled rather than left open.
                if (handler)
                    handler(connection);
                else
                    connection->cancel();
            });
        // The next accept is started before the handler has run on the queue.
        acceptNext();
    }

    void transition(TcpState state, std::error_code error) {
        if (isFinal(ioState_) || ioState_ == state) return;
        ioState_ = state;
        if (isFinal(state)) {
            error_code ignored;
            acceptor_.close(ignored);  // frees the port for a rebuilt listener
        }
        if (QueuePtr q = queue())
            deliverOnQueue(q, [self = shared_from_this(), state, error] {
                StateHandler handler;
                {
                    std::lock_guard lock(self->mutex_);
                    handler = self->stateHandler_;
                    // After a final state both handlers are dropped so that their captures are
                    // released.
                    if (isFinal(state)) {
                        self->stateHandler_ = nullptr;
                        self->connectionHandler_ = nullptr;
                    }
                }
                if (handler) handler(state, error);
            });
    }

    tcp::acceptor acceptor_;  // I/O thread only
    const std::uint16_t port_;
    TcpState ioState_ = TcpState::setup;

    std::mutex mutex_;
    NewConnectionHandler connectionHandler_;
    StateHandler stateHandler_;
    QueuePtr queue_;
};

}  // namespace

std::string_view toString(TcpState state) {
    switch (state) {
        case TcpState::setup: return "setup";
        case TcpState::preparing: return "preparing";
        case TcpState::waiting: return "waiting";
        case TcpState::ready: return "ready";
        case TcpState::failed: return "failed";
        case TcpState::cancelled: return "cancelled";
    }
    return "unknown";
}

// Only creates the object; nothing connects until start is called.
TcpConnectionPtr makeLoopbackConnection(std::uint16_t port) {
    return std::make_shared<AsioConnection>(tcp::socket(networkContext()), false, port);
}

TcpListenerPtr makeLoopbackListener(std::uint16_t port) {
    try {
        tcp::acceptor acceptor(networkContext());
        tcp::endpoint endpoint = loopbackEndpoint(port);
        acceptor.open(endpoint.protocol());
        keepFromChildren(acceptor.native_handle());
        // reuse_address lets a rebuilt listener bind the port again while earlier connections on
        // it are still in TIME_WAIT.
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen();
        return std::make_shared<AsioListener>(std::move(acceptor));
    } catch (const boost::system::system_error& error) {
        // Setup errors leave as std::system_error naming the address, so callers need no Boost
        // types.
        throw std::system_error(toStd(error.code()), "listen on 127.0.0.1:" + std::to_string(port));
    }
}

}  // namespace tabloom::plat
