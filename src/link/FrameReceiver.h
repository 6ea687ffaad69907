#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/PeerLog.h"
#include "link/LoopbackPacketReader.h"
#include "link/VideoUplink.h"
#include "platform/base/Queue.h"
#include "platform/base/WorkBatch.h"
#include "platform/net/TcpListener.h"
#include "shared/LoopbackProtocol.h"

namespace tabloom {

// The application's end of the loopback link: listens for the capture
// process, hands every access unit to the current video target, sends it
// encoder controls and reports the broadcast going on and off.
class FrameReceiver : public std::enable_shared_from_this<FrameReceiver> {
public:
    struct Counters {
        std::int64_t connections = 0;
        std::int64_t samples = 0;
        std::int64_t bytes = 0;  // access-unit bytes, sample headers not included
        std::int64_t keyframes = 0;
        std::uint32_t lastSeq = 0;
        std::uint64_t lastPtsMs = 0;
        std::int64_t ignoredPackets = 0;
        std::int64_t controlsSent = 0;
        bool operator==(const Counters&) const = default;
    };

    // What the receiver runs on; empty members take the process defaults.
    struct Dependencies {
        plat::QueueFactory* queues = nullptr;  // default: a queue on the network thread
        std::function<plat::QueuePtr()> mainQueue;
        std::function<std::optional<std::uint16_t>()> port;  // 0 picks an ephemeral port
        std::function<plat::TcpListenerPtr(std::uint16_t port)> makeListener;
        std::function<void(const std::string& line)> log;
    };

    static std::shared_ptr<FrameReceiver> make();
    static std::shared_ptr<FrameReceiver> make(Dependencies dependencies);

    // Broadcast edges, called on the main queue. Set once, before start().
    std::function<void(bool on)> onBroadcastChange;

    // Sets up the listener, waiting for it; throws when there is no usable
    // port (std::system_error of category "FrameReceiver", code -1) or the
    // listener cannot be created (its own error).
    void start();
    void setVideoTarget(std::shared_ptr<VideoUplink> target);
    void setEncoderControl(EncoderControl control);
    void requestKeyframe();
    void setBoostHeadroom(bool on);
    Counters countersSnapshot();
    // The port being listened on, 0 while there is no listener.
    std::uint16_t listeningPort();

    // Use make().
    explicit FrameReceiver(Dependencies dependencies);
    ~FrameReceiver();

private:
    struct Reading;

    void startOnQueue();
    void listenerFailed(std::error_code error);
    void scheduleRebuild(double delay);
    void accept(const plat::TcpConnectionPtr& connection);
    void connectionState(std::int64_t id, plat::TcpState state);
    void readNext(const std::shared_ptr<Reading>& reading);
    void received(const std::shared_ptr<Reading>& reading, std::size_t count, std::error_code error);
    void handle(LoopbackPacketReader::Event event, const std::shared_ptr<Reading>& reading);
    void deliver(LoopbackPacketReader::VideoSample sample);
    void sendControl(const EncoderControl& control);
    void notifyBroadcast(bool on);
    void log(const std::string& line) const;

    Dependencies deps_;
    plat::QueuePtr queue_;
    // Encoder controls, keyframe and headroom requests, in the order they
    // were asked for; a session's burst of them crosses threads once.
    std::unique_ptr<plat::WorkBatch> controls_;

    // Queue only.
    bool lastBroadcastOn_ = false;
    std::int64_t connSeq_ = 0;
    plat::TcpListenerPtr listener_;
    plat::TcpConnectionPtr connection_;
    EncoderControl encoderControl_ = EncoderControl::stopped;
    std::shared_ptr<VideoUplink> videoTarget_;
    std::set<std::uint8_t> ignoredKindsLogged_;
    // Lines the capture process's connection and packets cause.
    PeerLog peerLog_;
    Counters counters_;
};

// The category of FrameReceiver's own start error.
const std::error_category& frameReceiverCategory();

}  // namespace tabloom
