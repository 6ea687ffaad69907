#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "broadcast/H264Encoder.h"
#include "platform/base/Bytes.h"
#include "platform/base/Queue.h"
#include "platform/net/TcpConnection.h"
#include "shared/LoopbackProtocol.h"

namespace tabloom {

// The capture process's end of the loopback link: one TCP connection to the
// application, video samples out and encoder controls in. It reconnects on
// its own and refuses units rather than queue them behind a slow reader.
class LoopbackTransmitter : public std::enable_shared_from_this<LoopbackTransmitter> {
public:
    struct Counters {
        std::int64_t connects = 0;
        std::int64_t sent = 0;
        std::int64_t sentBytes = 0;
        std::int64_t notReady = 0;
        std::int64_t backlogDrops = 0;
        std::int64_t tooLarge = 0;
        std::int64_t sendErrors = 0;
        std::int64_t controls = 0;
        bool operator==(const Counters&) const = default;
    };
    // What the capture streamer reads, taken under the lock in one go.
    struct Snapshot {
        bool ready = false;
        std::int64_t inflightBytes = 0;
        int inflightPackets = 0;
        Counters counters;
    };
    using PortSource = std::function<std::optional<std::uint16_t>()>;

    static constexpr std::size_t maxUnitBytes = PacketHeader::maxAccessUnitBytes;
    static constexpr std::int64_t maxInflightBytes = 4 * 1024 * 1024;
    static constexpr int maxInflightPackets = 15;  // a new packet is admitted while at most 15 are in flight
    static constexpr std::uint32_t maxReversePayload = 1024 * 1024;

    // Queues and connections are made from `queues`; `port` gives the
    // application's port (Loopback::port in the process).
    static std::shared_ptr<LoopbackTransmitter> make(plat::QueueFactory& queues, PortSource port);

    // Set before start(); called on the queue "tabloom.loopback.tx".
    std::function<void(const EncoderControl&)> onEncoderControl;
    std::function<void(bool)> onConnectionChange;
    std::function<void()> onSendFailed;
    std::function<void(const std::string&)> log;

    void start();
    // `delay` seconds later: no more connecting, the connection is closed.
    void stop(double delay);
    // Until the stop has closed the link, at most `limit`; true once it has
    // (or the link was never started).
    bool waitUntilClosed(std::chrono::milliseconds limit);
    // Hands the unit to the connection; false when it was refused (too
    // large, no ready connection, too much in flight). Any thread.
    bool send(const EncodedAccessUnit& unit, std::uint32_t seq);

    Snapshot snapshot() const;

    // Use make().
    LoopbackTransmitter(plat::QueueFactory& queues, PortSource port);
    ~LoopbackTransmitter();
    LoopbackTransmitter(const LoopbackTransmitter&) = delete;
    LoopbackTransmitter& operator=(const LoopbackTransmitter&) = delete;

private:
    using ConnectionPtr = plat::TcpConnectionPtr;

    void connect();
    void handle(plat::TcpState state, std::error_code error, const ConnectionPtr& conn, std::int64_t identity);
    void retire(std::int64_t identity, const std::optional<std::string>& reason);
    // Cancels the current connection (only when it is still `identity`, if
    // given) and reports a ready link lost. False when it was replaced already.
    bool dropConnection(std::optional<std::int64_t> identity, const std::optional<std::string>& reason);
    void scheduleReconnect();
    void readReverse(const ConnectionPtr& conn, std::int64_t identity);
    void readExactly(const ConnectionPtr& conn, std::size_t count, std::function<void(std::optional<Bytes>)> completion);
    void readMore(const ConnectionPtr& conn, std::shared_ptr<Bytes> buffer, std::size_t filled,
                  std::function<void(std::optional<Bytes>)> completion);
    void sendCompleted(std::int64_t identity, std::int64_t total, bool failed);
    void say(const std::string& line) const;

    PortSource port_;
    plat::QueuePtr queue_;

    mutable std::mutex lock_;
    ConnectionPtr connection_;        // lock
    std::int64_t connectionID_ = 0;   // lock
    bool ready_ = false;              // lock
    std::int64_t inflightBytes_ = 0;  // lock
    int inflightPackets_ = 0;         // lock
    Counters counters_;               // lock
    bool closed_ = true;              // lock
    std::condition_variable closedChanged_;

    bool stopped_ = true;         // queue
    int reconnectAttempts_ = 0;   // queue
};

}  // namespace tabloom
