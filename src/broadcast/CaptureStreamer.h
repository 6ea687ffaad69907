#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "broadcast/FrameRotator.h"
#include "broadcast/H264Encoder.h"
#include "broadcast/LoopbackTransmitter.h"
#include "platform/base/Queue.h"
#include "platform/video/MediaTime.h"
#include "platform/video/PixelBuffer.h"
#include "shared/LoopbackProtocol.h"

namespace tabloom {

// The heart of the capture process: obeys the application's encoder
// controls, paces, skips under congestion, turns landscape frames upright,
// encodes, numbers and sends, and publishes the "ext.status" record.
class CaptureStreamer : public std::enable_shared_from_this<CaptureStreamer> {
public:
    using LogSink = std::function<void(const std::string&)>;
    using Status = nlohmann::json;
    using StatusSink = std::function<void(const Status&)>;

    struct Counters {
        std::int64_t frames = 0;
        std::int64_t disabled = 0;
        std::int64_t paced = 0;
        std::int64_t congested = 0;
        std::int64_t submitted = 0;
        std::int64_t submitFailed = 0;
        std::int64_t emitted = 0;
        std::int64_t keyframes = 0;
        std::int64_t sendFailed = 0;
        std::int64_t rotated = 0;
        std::int64_t rotateFailed = 0;
        bool operator==(const Counters&) const = default;
    };

    // Congestion thresholds read from the link and the encoder.
    static constexpr std::int64_t congestedInflightBytes = 1024 * 1024;
    static constexpr int congestedInflightPackets = 4;
    static constexpr int congestedEncoderInFlight = 2;
    static constexpr double statusInterval = 5.0;

    // `queues` gives the transmitter's and the status queue and the clock;
    // `port` the application's loopback port.
    static std::shared_ptr<CaptureStreamer> make(LogSink log, StatusSink statusSink, plat::QueueFactory& queues,
                                                 LoopbackTransmitter::PortSource port);

    void start();
    void process(const plat::PixelBufferPtr& pixelBuffer, plat::MediaTime pts, std::uint32_t orientation);
    // False when a frame of time `pts` would only be thinned out by the
    // pacing, so that the capture need not grab it.
    bool takesFrameAt(plat::MediaTime pts) const;
    void stop();
    // A lifecycle notice of the broadcast service: logged and published.
    void note(const std::string& text);
    // Returns once the newest status record published so far is in the sink.
    void flushStatus();
    // After stop(): until the link has closed, at most `limit`.
    bool waitUntilStopped(std::chrono::milliseconds limit) { return transmitter_->waitUntilClosed(limit); }

    // Whole milliseconds of the time; 0 for an invalid, infinite or negative time.
    static std::uint64_t milliseconds(plat::MediaTime time);

    Counters counters() const;
    LoopbackTransmitter& transmitter() { return *transmitter_; }

    // Use make().
    CaptureStreamer(LogSink log, StatusSink statusSink, plat::QueueFactory& queues,
                    LoopbackTransmitter::PortSource port);

private:
    // The snapshot waiting for the status queue. Only the newest is kept: a
    // flood of events must not queue a record (and a stored write) for each.
    struct PendingStatus {
        std::mutex mutex;
        std::optional<Status> status;
    };

    void wire();
    void apply(const EncoderControl& control, const std::string& reason);
    void applyFromApplication(const EncoderControl& control);
    void noteEvent(const std::string& event);
    void requestKeyframe(const std::string& reason);
    void emit(const EncodedAccessUnit& unit);
    void publish(std::optional<Status> snapshot);
    Status statusLocked() const;

    const plat::Clock& clock_;
    std::shared_ptr<LoopbackTransmitter> transmitter_;
    std::shared_ptr<H264Encoder> encoder_;
    std::shared_ptr<FrameRotator> rotator_;

    mutable std::mutex lock_;
    EncoderControl control_ = EncoderControl::stopped;
    FrameRotation lastRotation_ = FrameRotation::none;
    std::uint32_t lastOrientation_ = 1;
    bool forceKeyframe_ = false;
    std::optional<std::uint64_t> lastEncodedPtsMs_;
    std::uint32_t seq_ = 0;
    Counters counters_;
    int bufferWidth_ = 0;
    int bufferHeight_ = 0;
    double lastStatusUptime_ = 0;
    std::string lastEvent_ = "init";
    bool started_ = false;

    LogSink logSink_;
    StatusSink statusSink_;
    plat::QueuePtr statusQueue_;
    std::shared_ptr<PendingStatus> pendingStatus_ = std::make_shared<PendingStatus>();
};

}  // namespace tabloom
