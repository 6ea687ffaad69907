/*
 * Keeps one loopback TCP connection to the application: video samples go out on it and encoder
 * controls come back on it. start() and stop() hand work to the private queue. connect() opens a
 * connection and tags it with a fresh connectionID_, and every state, read and send callback
 * carries that number. Once dropConnection() bumps the number, late events of the old connection
 * find a mismatch and do nothing. Failures retire the connection and schedule a reconnect with
 * growing delay. Fields marked "lock" are guarded by lock_, because send() and snapshot() run on
 * any thread; stopped_ and reconnectAttempts_ are only touched on the queue.
 */
#include "broadcast/LoopbackTransmitter.h"

#include <algorithm>
#include <utility>

namespace tabloom {

// Every callback captures weak_from_this(), which is empty unless a shared_ptr owns the object, so
// instances are meant to come from here.
std::shared_ptr<LoopbackTransmitter> LoopbackTransmitter::make(plat::QueueFactory& queues, PortSource port) {
    return std::make_shared<LoopbackTransmitter>(queues, std::move(port));
}

LoopbackTransmitter::LoopbackTransmitter(plat::QueueFactory& queues, PortSource port)
    : port_(std::move(port)), queue_(queues.makeQueue("tabloom.loopback.tx")) {}

LoopbackTransmitter::~LoopbackTransmitter() {
    // Pending reads hold the connection; closing it lets them end.
    if (connection_) {
        connection_->cancel();
    }
}

void LoopbackTransmitter::say(const std::string& line) const {
    if (log) {
        log(line);
    }
}

void LoopbackTransmitter::start() {
    {
        std::lock_guard guard(lock_);
        // Reset before the queued connect, so a waitUntilClosed() after start() blocks until a
        // later stop() sets it again.
        closed_ = false;
    }
    queue_->async([weak = weak_from_this()] {
        auto self = weak.lock();
        // stopped_ starts true, so only the first start() after construction or after a stop
        // connects; a second start() while running does nothing.
        if (self && self->stopped_) {
            self->stopped_ = false;
            self->connect();
        }
    });
}

void LoopbackTransmitter::stop(double delay) {
    queue_->asyncAfter(delay, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // Set first, so a reconnect already scheduled finds stopped_ in connect() and does not
        // open a new link.
        self->stopped_ = true;
        // No identity: whatever connection is current is dropped, with no reason logged.
        self->dropConnection(std::nullopt, std::nullopt);
        {
            std::lock_guard guard(self->lock_);
            self->closed_ = true;
        }
        self->closedChanged_.notify_all();
    });
}

bool LoopbackTransmitter::waitUntilClosed(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    // closed_ starts true, so a transmitter that was never started returns true at once.
    return closedChanged_.wait_for(guard, limit, [this] { return closed_; });
}

void LoopbackTransmitter::connect() {
    if (stopped_) {
        return;
    }
    // With no port, nothing is scheduled and stopped_ stays false, so no further attempt happens
    // until a stop and a new start.
    const auto port = port_();
    if (!port) {
        return;
    }
    auto conn = plat::makeLoopbackConnection(*port);
    std::int64_t identity = 0;
    {
        std::lock_guard guard(lock_);
        // Each connection gets a new number; the state handler below captures it so events of
        // older connections are ignored in handle().
        identity = ++connectionID_;
        connection_ = conn;
        ready_ = false;
        inflightBytes_ = 0;
        inflightPackets_ = 0;
    }
    std::weak_ptr<plat::TcpConnection> weakConn = conn;
    // Both captures are weak, so the handler keeps neither the transmitter nor the connection
    // alive.
    conn->setStateHandler([weak = weak_from_this(), weakConn, identity](plat::TcpState state, std::error_code error) {
        auto self = weak.lock();
        auto connection = weakConn.lock();
        if (self && connection) {
            self->handle(state, error, connection, identity);
        }
    });
    conn->start(queue_);
}

void LoopbackTransmitter::handle(plat::TcpState state, std::error_code error, const ConnectionPtr& conn,
                                 std::int64_t identity) {
    {
        std::lock_guard guard(lock_);
        if (connectionID_ != identity) {
            return;
        }
    }
    switch (state) {
        case plat::TcpState::waiting:
            // Only the first wait of a series is worth a line.
            if (reconnectAttempts_ == 0) {
                say("回环等待中(主 App 未监听?)" + error.message() + " → 主动重连");
            }
            // A wait is retired without a reason line, then reconnected like a failure.
            retire(identity, std::nullopt);
            break;
        case plat::TcpState::failed:
            retire(identity, "回环失败 " + error.message());
            break;
        case plat::TcpState::ready:
            // A successful connect restarts the backoff at 0.5 s for the next loss.
            reconnectAttempts_ = 0;
            {
                std::lock_guard guard(lock_);
                ready_ = true;
                counters_.connects += 1;
            }
            say("回环已连接 conn#" + std::to_string(identity) + ",等待主 App 下发编码控制");
            if (onConnectionChange) {
                onConnectionChange(true);
            }
            // Starts the reverse read loop, which then runs for as long as this connection stays
            // current.
            readReverse(conn, identity);
            break;
        case plat::TcpState::cancelled:
            retire(identity, "回环被取消");
            break;
        default:
            break;
    }
}

void LoopbackTransmitter::retire(std::int64_t identity, const std::optional<std::string>& reason) {
    // Only the first retire of a connection number drops it, so several failure events of one
    // connection schedule one reconnect.
    if (dropConnection(identity, reason)) {
        scheduleReconnect();
    }
}

bool LoopbackTransmitter::dropConnection(std::optional<std::int64_t> identity,
                                         const std::optional<std::string>& reason) {
    ConnectionPtr taken;
    bool wasReady = false;
    {
        std::lock_guard guard(lock_);
        if (identity && *identity != connectionID_) {
            return false;
        }
        taken = std::exchange(connection_, nullptr);
        // ready_ is cleared here, so send() refuses units from now on, before the cancel below
        // runs.
        wasReady = std::exchange(ready_, false);
        // Later events of the dropped connection no longer match.
        connectionID_ += 1;
        inflightBytes_ = 0;
        inflightPackets_ = 0;
    }
    if (taken) {
        // Cancelled outside the lock, because cancelling may run the state handler, which takes
        // lock_ in handle().
        taken->cancel();
    }
    if (reason) {
        say(*reason);
    }
    // Reported only for a link that had reported true, so the callbacks stay paired.
    if (wasReady && onConnectionChange) {
        onConnectionChange(false);
    }
    return true;
}

void LoopbackTransmitter::scheduleReconnect() {
    if (stopped_) {
        return;
    }
    reconnectAttempts_ += 1;
    // The delay grows 0.5 s per attempt and caps at 5 s: the first attempt waits 0.5 s, the fourth
    // 2 s, the tenth and every later one 5 s.
    const double delay = std::min(0.5 * reconnectAttempts_, 5.0);
    queue_->asyncAfter(delay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->connect();
        }
    });
}

void LoopbackTransmitter::readReverse(const ConnectionPtr& conn, std::int64_t identity) {
    std::weak_ptr<LoopbackTransmitter> weak = weak_from_this();
    // Loop of one packet per turn: a fixed-size header, then any payload read and discarded, then
    // the next header.
    readExactly(conn, PacketHeader::size, [weak, conn, identity](std::optional<Bytes> data) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // A failed read and an undecodable header both retire the connection.
        const auto header = data ? PacketHeader::decode(*data) : std::nullopt;
        if (!header) {
            self->retire(identity, "回环反向读失败或包头无效 → 重连");
            return;
        }
        if (header->payloadLength > maxReversePayload) {
            self->retire(identity, "回环反向包过大(" + std::to_string(header->payloadLength) + ")→ 重连");
            return;
        }
        if (header->payloadLength > 0) {
            // Nothing the application sends carries a payload the extension needs.
            self->readExactly(conn, header->payloadLength, [weak, conn, identity](std::optional<Bytes> payload) {
                auto again = weak.lock();
                if (!again) {
                    return;
                }
                if (!payload) {
                    again->retire(identity, "回环反向载荷读失败 → 重连");
                    return;
                }
                again->readReverse(conn, identity);
            });
            return;
        }
        // Only header-only packets are looked at; packets of other kinds are skipped without a
        // count.
        if (header->kind == PacketKind::encoderControl) {
            {
                std::lock_guard guard(self->lock_);
                self->counters_.controls += 1;
            }
            if (self->onEncoderControl) {
                self->onEncoderControl(EncoderControl::decode(*header));
            }
        }
        self->readReverse(conn, identity);
    });
}

void LoopbackTransmitter::readExactly(const ConnectionPtr& conn, std::size_t count,
                                      std::function<void(std::optional<Bytes>)> completion) {
    // The buffer is shared between the chained receives, and each receive writes only into the
    // part not yet filled.
    readMore(conn, std::make_shared<Bytes>(count), 0, std::move(completion));
}

void LoopbackTransmitter::readMore(const ConnectionPtr& conn, std::shared_ptr<Bytes> buffer, std::size_t filled,
                                   std::function<void(std::optional<Bytes>)> completion) {
    std::span<std::uint8_t> rest(buffer->data() + filled, buffer->size() - filled);
    std::weak_ptr<plat::TcpConnection> weakConn = conn;
    conn->receive(rest, [weak = weak_from_this(), weakConn, buffer, filled, completion = std::move(completion)](
                            std::size_t received, bool isComplete, std::error_code error) mutable {
        if (error) {
            completion(std::nullopt);
            return;
        }
        filled += received;
        // Checked before isComplete, so a final chunk that fills the buffer still succeeds even
        // when the stream ends with it.
        if (filled == buffer->size()) {
            completion(std::move(*buffer));
            return;
        }
        auto self = weak.lock();
        auto connection = weakConn.lock();
        // A short read at end of stream, or with the transmitter or connection gone, reports
        // failure.
        if (isComplete || !self || !connection) {
            completion(std::nullopt);
            return;
        }
        self->readMore(connection, std::move(buffer), filled, std::move(completion));
    });
}

bool LoopbackTransmitter::send(const EncodedAccessUnit& unit, std::uint32_t seq) {
    const std::size_t n = unit.annexB ? unit.annexB->size() : 0;
    if (n > maxUnitBytes) {
        {
            std::lock_guard guard(lock_);
            counters_.tooLarge += 1;
        }
        say("访问单元过大 " + std::to_string(n) + " 字节,丢弃 seq=" + std::to_string(seq));
        return false;
    }
    // Both headers count toward the in-flight bytes, and the same total is subtracted in
    // sendCompleted().
    const auto total = static_cast<std::int64_t>(n + PacketHeader::size + VideoSampleHeader::size);
    ConnectionPtr conn;
    std::int64_t identity = 0;
    {
        std::lock_guard guard(lock_);
        if (!ready_ || !connection_) {
            counters_.notReady += 1;
            return false;
        }
        // Packets: with 15 in flight a 16th is admitted, with 16 it is refused. Bytes are checked
        // before adding, so one unit may push the total past 4 MiB.
        if (inflightBytes_ >= maxInflightBytes || inflightPackets_ > maxInflightPackets) {
            counters_.backlogDrops += 1;
            return false;
        }
        inflightBytes_ += total;
        inflightPackets_ += 1;
        // The number lets sendCompleted() tell whether the completion belongs to the current
        // connection.
        identity = connectionID_;
        conn = connection_;
    }
    const VideoSampleHeader sample{unit.wallMs, seq,
                                   (unit.isKeyframe ? VideoSampleHeader::keyframeFlag : 0u) |
                                       (unit.hasParameterSets ? VideoSampleHeader::parameterSetsFlag : 0u)};
    // The access unit itself goes out as it is, shared, behind its 48-byte head.
    auto head = std::make_shared<Bytes>(encodeVideoSampleHead(static_cast<std::uint32_t>(unit.width),
                                                               static_cast<std::uint32_t>(unit.height), unit.ptsMs,
                                                               sample, n));
    std::vector<SharedBytes> parts{std::move(head)};
    if (n > 0) {
        parts.push_back(unit.annexB);
    }
    // Sent outside the lock; the completion may come later on the connection's side.
    conn->send(std::move(parts), [weak = weak_from_this(), identity, total](std::error_code error) {
        if (auto self = weak.lock()) {
            self->sendCompleted(identity, total, static_cast<bool>(error));
        }
    });
    return true;
}

void LoopbackTransmitter::sendCompleted(std::int64_t identity, std::int64_t total, bool failed) {
    {
        std::lock_guard guard(lock_);
        // A completion of a retired connection leaves the new one's numbers alone.
        if (identity == connectionID_) {
            // Never below zero.
            inflightBytes_ = std::max<std::int64_t>(inflightBytes_ - total, 0);
            inflightPackets_ = std::max(inflightPackets_ - 1, 0);
        }
        // Totals count every completion, including those of retired connections.
        if (failed) {
            counters_.sendErrors += 1;
        } else {
            counters_.sent += 1;
            counters_.sentBytes += total;
        }
    }
    if (failed && onSendFailed) {
        onSendFailed();
    }
}

LoopbackTransmitter::Snapshot LoopbackTransmitter::snapshot() const {
    std::lock_guard guard(lock_);
    return {ready_, inflightBytes_, inflightPackets_, counters_};
}

}  // namespace tabloom
