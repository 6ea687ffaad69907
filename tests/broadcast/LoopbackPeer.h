/*
 * Listens on loopback the way the application would, giving each accepted connection a slot in
 * three parallel vectors of the shared State, indexed by accept order; reads fill that slot's
 * bytes and end flag. Accept and receive callbacks run on the peer's serial queue and touch State
 * only under its mutex, notifying the condition variable so waitFor can check a test's predicate
 * again. pumpUntil drives a ManualScheduler from the test thread, and packetsIn cuts the recorded
 * bytes into whole packets.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/ManualScheduler.h"
#include "platform/base/SerialQueue.h"
#include "platform/net/TcpListener.h"
#include "shared/LoopbackProtocol.h"

namespace tabloom::test {

// The application's end of the link, as far as the capture side's tests
// need it: accepts, keeps every byte each connection sends, writes packets.
class LoopbackPeer {
public:
    explicit LoopbackPeer(std::uint16_t port = 0) {
        listener_ = plat::makeLoopbackListener(port);
        // The handler holds State and the queue by shared pointer rather than capturing this, so a
        // callback still queued when the peer is destroyed keeps them alive.
        listener_->setNewConnectionHandler([state = state_, queue = queue_](plat::TcpConnectionPtr connection) {
            std::size_t index = 0;
            {
                std::lock_guard lock(state->mutex);
                // The index is taken before the three vectors grow together, so it names this
                // connection's slot in each of them.
                index = state->received.size();
                state->connections.push_back(connection);
                state->received.emplace_back();
                state->ended.push_back(false);
            }
            state->changed.notify_all();
            // The connection is started on the same serial queue before its first read is armed.
            connection->start(queue);
            read(state, connection, index);
        });
        listener_->start(queue_);
    }
    ~LoopbackPeer() {
        // The listener is cancelled first so that no new connection lands while the list is being
        // cleared; the cancelled connections are then released from State.
        listener_->cancel();
        std::lock_guard lock(state_->mutex);
        for (auto& connection : state_->connections) {
            connection->cancel();
        }
        state_->connections.clear();
    }

    std::uint16_t port() const { return listener_->port(); }

    // Waits (with a long safety limit) until `done` holds over the bytes of
    // every connection so far.
    bool waitFor(const std::function<bool(const std::vector<Bytes>&, const std::vector<bool>&)>& done) {
        std::unique_lock lock(state_->mutex);
        // The predicate runs with the mutex held, so it must not call another method of this peer
        // that locks it; when the 30 s limit passes the result is false.
        return state_->changed.wait_for(lock, std::chrono::seconds(30),
                                        [&] { return done(state_->received, state_->ended); });
    }
    bool waitForConnections(std::size_t count) {
        // Connections are counted by their slots in received, which grow under the same lock.
        return waitFor([count](const auto& received, const auto&) { return received.size() >= count; });
    }
    std::size_t connectionCount() {
        std::lock_guard lock(state_->mutex);
        return state_->connections.size();
    }
    void send(std::size_t index, Bytes bytes) {
        plat::TcpConnectionPtr connection;
        {
            std::lock_guard lock(state_->mutex);
            // at() throws for an index with no connection. The pointer is copied out so the send
            // happens outside the lock, and its completion is ignored.
            connection = state_->connections.at(index);
        }
        connection->send({std::make_shared<const Bytes>(std::move(bytes))}, [](std::error_code) {});
    }
    void close(std::size_t index) {
        std::lock_guard lock(state_->mutex);
        // Cancelling leaves the entry in place, so the indices of later connections stay stable.
        state_->connections.at(index)->cancel();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<plat::TcpConnectionPtr> connections;
        std::vector<Bytes> received;
        std::vector<bool> ended;
    };

    static void read(const std::shared_ptr<State>& state, const plat::TcpConnectionPtr& connection,
                     std::size_t index) {
        // Each read gets its own 256 KiB buffer, which the callback holds until it completes.
        auto buffer = std::make_shared<Bytes>(256 * 1024);
        // A weak pointer keeps the pending callback from holding the connection alive on its own.
        std::weak_ptr<plat::TcpConnection> weak = connection;
        connection->receive(*buffer, [state, weak, buffer, index](std::size_t n, bool complete, std::error_code error) {
            {
                std::lock_guard lock(state->mutex);
                auto& bytes = state->received[index];
                // Only the first n bytes of the buffer are new.
                bytes.insert(bytes.end(), buffer->begin(), buffer->begin() + static_cast<long>(n));
                if (complete || error) {
                    state->ended[index] = true;
                }
            }
            state->changed.notify_all();
            auto alive = weak.lock();
            // Reading stops for good once the stream has ended or failed, or once nothing else
            // holds the connection.
            if (!complete && !error && alive) {
                read(state, alive, index);
            }
        });
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
    plat::QueuePtr queue_ = plat::SerialQueue::make("test.loopback.peer");
    plat::TcpListenerPtr listener_;
};

// Runs the scheduler's due work until `done` holds; real sockets deliver
// their events from other threads, so this also waits for them.
inline bool pumpUntil(plat::ManualScheduler& scheduler, const std::function<bool()>& done) {
    // Each round runs the work that is due, checks done, and then sleeps 1 ms so events from
    // socket threads can arrive; after 30 s it gives up and returns false. Nothing here moves the
    // scheduler's clock.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
        scheduler.runUntilIdle();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Splits a byte stream into whole packets.
struct Packet {
    PacketHeader header;
    Bytes payload;
};
inline std::vector<Packet> packetsIn(const Bytes& bytes) {
    std::vector<Packet> packets;
    std::size_t offset = 0;
    // offset never passes the size, so the subtraction cannot wrap.
    while (bytes.size() - offset >= PacketHeader::size) {
        auto header = PacketHeader::decode(ByteView(bytes).subspan(offset, PacketHeader::size));
        // A header that does not decode, or a payload not yet fully received, ends parsing and
        // leaves the partial tail out. Writing the test as a subtraction keeps offset plus length
        // from overflowing.
        if (!header || bytes.size() - offset - PacketHeader::size < header->payloadLength) {
            break;
        }
        const auto start = bytes.begin() + static_cast<long>(offset + PacketHeader::size);
        packets.push_back({*header, Bytes(start, start + header->payloadLength)});
        // The next packet starts right after this payload.
        offset += PacketHeader::size + header->payloadLength;
    }
    return packets;
}

}  // namespace tabloom::test
