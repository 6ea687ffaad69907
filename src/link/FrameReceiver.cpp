/*
 * Listens on a loopback TCP port for the capture process, reads its packets through
 * LoopbackPacketReader and hands each video sample to the current VideoUplink target. Receiver
 * state lives on one queue, and listener and connection callbacks re-enter through a weak pointer.
 * A newer connection replaces the older one, whose later events are dropped by comparing
 * connection numbers. Connection readiness and loss become debounced broadcast on/off edges posted
 * to the main queue. Encoder controls travel back over the same connection through a WorkBatch
 * built on that queue; the last control is stored and sent again whenever a connection becomes
 * ready.
 */
#include "link/FrameReceiver.h"

#include <algorithm>
#include <charconv>
#include <exception>

#include "core/DiagLog.h"
#include "platform/net/NetworkQueue.h"

namespace tabloom {
namespace {

// Rebuild delays double from the first up to the longest: 0.5, 1, 2, 4, 8, 10, 10 and so on.
constexpr double firstRebuildDelay = 0.5;
constexpr double longestRebuildDelay = 10;

class FrameReceiverCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "FrameReceiver"; }
    std::string message(int code) const override { return "FrameReceiver error " + std::to_string(code); }
};

// Fixed notation with one decimal: 0.5 gives "0.5" and 10 gives "10.0".
std::string seconds(double value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return std::string(buffer, result.ptr);
}

// Kinds of lines the capture process causes.
constexpr PeerLineKind shortSampleKind{"videoSample 载荷过短"};
constexpr PeerLineKind otherKindKind{"忽略回环"};
constexpr PeerLineKind badHeaderKind{"回环包头无效"};
constexpr PeerLineKind badLengthKind{"回环载荷长度异常"};
// A start and a stop a line each.
constexpr PeerLineKind edgeKind{"开播信号", 10};

}  // namespace

// A single static instance matters because error categories compare by address.
const std::error_category& frameReceiverCategory() {
    static const FrameReceiverCategory category;
    return category;
}

// One connection's read loop; the pending receive owns it, and with it the
// buffer being read into.
struct FrameReceiver::Reading {
    plat::TcpConnectionPtr connection;
    // Keeps a partly read packet between receives.
    LoopbackPacketReader reader;
};

std::shared_ptr<FrameReceiver> FrameReceiver::make() { return make(Dependencies{}); }

// start and every callback use weak_from_this, which is empty unless a shared_ptr owns the object,
// as make_shared ensures here.
std::shared_ptr<FrameReceiver> FrameReceiver::make(Dependencies dependencies) {
    return std::make_shared<FrameReceiver>(std::move(dependencies));
}

FrameReceiver::FrameReceiver(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      peerLog_([this](plat::LogLevel, const std::string& line) { log(line); },
               [this] { return queue_->clock().uptime(); }) {
    // Each dependency left empty gets its default.
    if (!deps_.mainQueue) deps_.mainQueue = plat::mainQueue;
    if (!deps_.port) deps_.port = Loopback::port;
    if (!deps_.makeListener) deps_.makeListener = plat::makeLoopbackListener;
    if (!deps_.log) {
        // The logging lambda shares ownership of the DiagLog, so the log lives as long as
        // deps_.log does.
        auto diag = std::make_shared<DiagLog>("loopback");
        deps_.log = [diag](const std::string& line) { diag->log(line); };
    }
    // By default the queue runs where the socket work happens, so a packet's
    // last byte reaches the video target without a thread switch.
    queue_ = deps_.queues ? deps_.queues->makeQueue("tabloom.loopback.rx") : plat::makeNetworkQueue("tabloom.loopback.rx");
    controls_ = std::make_unique<plat::WorkBatch>(queue_);
}

// A pending accept or read keeps the listener and the connection alive on
// the network thread: without a cancel, an ended receiver would hold its
// port and the capture process's connection for the rest of the process.
FrameReceiver::~FrameReceiver() {
    if (listener_) listener_->cancel();
    if (connection_) connection_->cancel();
}

void FrameReceiver::log(const std::string& line) const { deps_.log(line); }

void FrameReceiver::start() {
    std::exception_ptr failure;
    // The exception is caught inside the queued block and rethrown after sync returns, so the
    // caller of start receives the listener's error.
    queue_->sync([&] {
        try {
            startOnQueue();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

void FrameReceiver::startOnQueue() {
    auto port = deps_.port();
    // Without a port, start fails with code -1 in the FrameReceiver category.
    if (!port) throw std::system_error(std::error_code(-1, frameReceiverCategory()));

    plat::TcpListenerPtr listener;
    try {
        // A failed listener is logged and rethrown; listener_ keeps its old value.
        listener = deps_.makeListener(*port);
    } catch (const std::exception& error) {
        log("监听 " + std::to_string(*port) + " 启动失败:" + error.what() + "(端口还没让干净?调用方会拿到这个错)");
        throw;
    }
    std::weak_ptr<FrameReceiver> weak = weak_from_this();
    // If the receiver is gone, the incoming connection is cancelled instead of being left open.
    listener->setNewConnectionHandler([weak](plat::TcpConnectionPtr connection) {
        if (auto self = weak.lock())
            self->accept(connection);
        else
            connection->cancel();
    });
    listener->setStateHandler([weak](plat::TcpState state, std::error_code error) {
        // Only the failed state triggers a rebuild; other listener states are ignored.
        if (state != plat::TcpState::failed) return;
        if (auto self = weak.lock()) self->listenerFailed(error);
    });
    // Any earlier listener, as during a rebuild, is cancelled so that its port is released before
    // the new one takes over.
    if (listener_) listener_->cancel();
    listener_ = listener;
    listener->start(queue_);
    log("已监听 127.0.0.1:" + std::to_string(listener->port()));
}

void FrameReceiver::listenerFailed(std::error_code error) {
    log("监听器失败(" + error.message() + ")→ " + seconds(firstRebuildDelay) + " s 后重建");
    scheduleRebuild(firstRebuildDelay);
}

// A rebuild that cannot create its listener tries again, with a growing
// delay, rather than leave the process without a receiver.
void FrameReceiver::scheduleRebuild(double delay) {
    std::weak_ptr<FrameReceiver> weak = weak_from_this();
    // Held weakly, a pending rebuild does not keep an ended receiver alive.
    queue_->asyncAfter(delay, [weak, delay] {
        auto self = weak.lock();
        if (!self) return;
        try {
            self->startOnQueue();
        } catch (const std::exception&) {
            // A failure raises the delay, for example 4 to 8 and then 8 to 10, and retries without
            // limit.
            double next = std::min(delay * 2, longestRebuildDelay);
            self->log("监听器重建失败 → " + seconds(next) + " s 后再试");
            self->scheduleRebuild(next);
        }
    });
}

void FrameReceiver::accept(const plat::TcpConnectionPtr& connection) {
    plat::TcpConnectionPtr previous = std::move(connection_);
    // The number captured below lets connectionState ignore states that arrive from a connection
    // that has since been replaced.
    connSeq_ += 1;
    connection_ = connection;
    counters_.connections += 1;

    std::weak_ptr<FrameReceiver> weak = weak_from_this();
    std::int64_t id = connSeq_;
    connection->setStateHandler([weak, id](plat::TcpState state, std::error_code) {
        if (auto self = weak.lock()) self->connectionState(id, state);
    });
    connection->start(queue_);
    // Each connection starts with a fresh reader, so no half-read packet carries over from the
    // previous one.
    readNext(std::make_shared<Reading>(Reading{connection, {}}));

    // The replaced connection's later states carry an old number and are
    // ignored: replacing reports no edge by itself.
    if (previous) previous->cancel();
}

void FrameReceiver::connectionState(std::int64_t id, plat::TcpState state) {
    // States from anything but the newest connection are dropped.
    if (id != connSeq_) return;
    switch (state) {
        case plat::TcpState::ready:
            // A ready connection while still marked on means the last off edge never came. Sending
            // off first gives observers a full off-then-on pair.
            if (lastBroadcastOn_) {
                peerLog_.log(edgeKind, "⚠️ 新连接就绪但状态仍是「在播」⇒ 上次停播的边沿丢了,补一次自愈");
                notifyBroadcast(false);
            }
            notifyBroadcast(true);
            // A new encoder receives the stored control without waiting for a change.
            sendControl(encoderControl_);
            break;
        case plat::TcpState::failed:
        case plat::TcpState::cancelled:
            peerLog_.writeLeftOut();
            notifyBroadcast(false);
            break;
        case plat::TcpState::setup:
        case plat::TcpState::preparing:
        case plat::TcpState::waiting: break;
    }
}

void FrameReceiver::notifyBroadcast(bool on) {
    // Repeated values are logged and dropped, so observers only ever see alternating edges.
    if (on == lastBroadcastOn_) {
        peerLog_.log(edgeKind, std::string("开播信号 ") + (on ? "on" : "off") + " 与当前状态相同 → 边沿去抖丢弃");
        return;
    }
    lastBroadcastOn_ = on;
    peerLog_.log(edgeKind, std::string("★开播信号 ") + (on ? "开始录屏(连接就绪)" : "停止录屏(连接断开)") +
                               " conn#" + std::to_string(connSeq_));
    std::weak_ptr<FrameReceiver> weak = weak_from_this();
    // The callback runs on the main queue and is skipped if the receiver has ended by then.
    deps_.mainQueue()->async([weak, on] {
        auto self = weak.lock();
        if (self && self->onBroadcastChange) self->onBroadcastChange(on);
    });
}

// The receive callback holds `reading` strongly and the receiver weakly. A pending read therefore
// keeps its buffer alive, and once the receiver ends, the connection is cancelled.
void FrameReceiver::readNext(const std::shared_ptr<Reading>& reading) {
    std::weak_ptr<FrameReceiver> weak = weak_from_this();
    reading->connection->receive(reading->reader.space(),
                                 [weak, reading](std::size_t count, bool, std::error_code error) {
                                     auto self = weak.lock();
                                     if (!self) {
                                         reading->connection->cancel();
                                         return;
                                     }
                                     self->received(reading, count, error);
                                 });
}

void FrameReceiver::received(const std::shared_ptr<Reading>& reading, std::size_t count, std::error_code error) {
    // A count of zero marks the end of the stream.
    if (error || count == 0) {
        // A read error, or the end of the stream before a whole packet.
        reading->connection->cancel();
        return;
    }
    if (reading->connection != connection_) return;  // replaced: read no further
    // commit turns the newly read bytes into at most one event for handle.
    handle(reading->reader.commit(count), reading);
    // After a bad header or length, the reader reports failure and no further receive is queued.
    if (!reading->reader.failed()) readNext(reading);
}

void FrameReceiver::handle(LoopbackPacketReader::Event event, const std::shared_ptr<Reading>& reading) {
    using R = LoopbackPacketReader;
    if (auto* sample = std::get_if<R::VideoSample>(&event)) {
        deliver(std::move(*sample));
    } else if (auto* shortSample = std::get_if<R::ShortSample>(&event)) {
        peerLog_.log(shortSampleKind,
                    "videoSample 载荷过短(" + std::to_string(shortSample->payloadLength) + ")→ 丢弃");
    } else if (auto* other = std::get_if<R::OtherPacket>(&event)) {
        counters_.ignoredPackets += 1;
        auto kind = static_cast<std::uint8_t>(other->kind);
        // insert reports true only the first time a kind is seen, so each ignored kind is logged
        // once.
        if (ignoredKindsLogged_.insert(kind).second)
            peerLog_.log(otherKindKind, "忽略回环 kind=" + std::to_string(kind) + "(本客户端不处理)");
    } else if (std::holds_alternative<R::BadHeader>(event)) {
        peerLog_.log(badHeaderKind, "回环包头无效(magic/kind 不认识)→ 断开重来");
        reading->connection->cancel();
    } else if (auto* bad = std::get_if<R::BadLength>(&event)) {
        peerLog_.log(badLengthKind, "回环载荷长度异常 kind=" + std::to_string(static_cast<int>(bad->kind)) +
                                        " len=" + std::to_string(bad->length) + " → 断开重来");
        reading->connection->cancel();
    }
}

void FrameReceiver::deliver(LoopbackPacketReader::VideoSample packet) {
    counters_.samples += 1;
    counters_.bytes += static_cast<std::int64_t>(packet.accessUnit->size());
    if (packet.sample.flags & VideoSampleHeader::keyframeFlag) counters_.keyframes += 1;
    counters_.lastSeq = packet.sample.seq;
    counters_.lastPtsMs = packet.header.timestampMs;
    // Without a target, samples still count in the counters but are dropped.
    if (!videoTarget_) return;
    LoopbackVideoSample sample;
    sample.width = packet.header.width;
    sample.height = packet.header.height;
    sample.ptsMs = packet.header.timestampMs;
    sample.header = packet.sample;
    sample.annexB = std::move(packet.accessUnit);
    videoTarget_->submit(std::move(sample));
}

void FrameReceiver::sendControl(const EncoderControl& control) {
    // With no ready connection the control is not sent; the stored copy still reaches the next
    // connection when it becomes ready.
    if (!connection_ || connection_->state() != plat::TcpState::ready) return;
    counters_.controlsSent += 1;
    connection_->send({std::make_shared<const Bytes>(control.header().encoded())}, nullptr);
}

void FrameReceiver::setVideoTarget(std::shared_ptr<VideoUplink> target) {
    queue_->async([weak = weak_from_this(), target = std::move(target)]() mutable {
        if (auto self = weak.lock()) self->videoTarget_ = std::move(target);
    });
}

// Sends only when the stored control changed or a keyframe is requested. Two identical controls
// without keyframeNow send once; the same control with keyframeNow sends again, yet the stored
// copy never keeps the flag, so a reconnect does not repeat the keyframe.
void FrameReceiver::setEncoderControl(EncoderControl control) {
    controls_->async([weak = weak_from_this(), control] {
        auto self = weak.lock();
        if (!self) return;
        EncoderControl old = self->encoderControl_;
        EncoderControl stored = control;
        stored.keyframeNow = false;  // a keyframe request travels once, never stored
        self->encoderControl_ = stored;
        if (!control.keyframeNow && stored == old) return;
        self->sendControl(control);
    });
}

// Ignored while the encoder is disabled or stopped; the flag goes on a copy, leaving the stored
// control unchanged.
void FrameReceiver::requestKeyframe() {
    controls_->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->encoderControl_.enabled || self->encoderControl_.stop) return;
        EncoderControl control = self->encoderControl_;
        control.keyframeNow = true;
        self->sendControl(control);
    });
}

// Changes the stored control in place and sends only on an actual change while enabled and not
// stopped.
void FrameReceiver::setBoostHeadroom(bool on) {
    controls_->async([weak = weak_from_this(), on] {
        auto self = weak.lock();
        if (!self) return;
        EncoderControl& stored = self->encoderControl_;
        if (!stored.enabled || stored.stop || stored.boostHeadroom == on) return;
        stored.boostHeadroom = on;
        self->sendControl(stored);
    });
}

// Copying on the queue gives a consistent set of counters.
FrameReceiver::Counters FrameReceiver::countersSnapshot() {
    Counters copy;
    queue_->sync([&] { copy = counters_; });
    return copy;
}

// Returns 0 while there is no listener.
std::uint16_t FrameReceiver::listeningPort() {
    std::uint16_t port = 0;
    queue_->sync([&] { port = listener_ ? listener_->port() : 0; });
    return port;
}

}  // namespace tabloom
