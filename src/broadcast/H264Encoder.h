#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "broadcast/BurstBoost.h"
#include "broadcast/RateGovernor.h"
#include "platform/base/Bytes.h"
#include "platform/base/Clock.h"
#include "platform/base/Queue.h"
#include "platform/video/CompressionSession.h"
#include "platform/video/LastConversion.h"
#include "platform/video/MediaTime.h"
#include "platform/video/PixelBufferPool.h"
#include "platform/video/PixelTransfer.h"
#include "shared/LoopbackProtocol.h"

namespace tabloom {

// One H.264 access unit in Annex-B form, parameter sets in front of keyframes.
struct EncodedAccessUnit {
    SharedBytes annexB;
    int width = 0;
    int height = 0;
    std::uint64_t ptsMs = 0;
    std::uint64_t wallMs = 0;
    bool isKeyframe = false;
    bool hasParameterSets = false;
};

// Turns screen frames into H.264 access units: converts and scales each frame
// so its long edge stays within a maximum (once for a buffer handed in again,
// only where it changed for a screen picture that tells where), keeps one
// compression session of the output size, limits the frames in flight,
// converts the output to start-code form and moves the average bitrate at
// run time through the rate governor and the burst boost. Made with
// std::make_shared: output handlers hold it weakly.
class H264Encoder : public std::enable_shared_from_this<H264Encoder> {
public:
    struct Settings {
        int fps = 8;
        int bitrateKbps = 4000;
        int maximumLongEdge = 1920;
        int keyframeInterval = 0;
        BurstBoostSettings boost;
        RateGovernorSettings rate;
        bool operator==(const Settings&) const = default;
    };

    struct Stats {
        int sessionsCreated = 0;
        int encoded = 0;
        int keyframes = 0;
        int dropped = 0;
        int errors = 0;
        int resized = 0;
        // Frames whose picture was the one converted for the frame before.
        int reused = 0;
        // Frames converted only where they changed since the frame before.
        int partial = 0;
        int outputWidth = 0;
        int outputHeight = 0;
        int boosts = 0;
        int boostSkips = 0;
        int rateSetpointKbps = 0;
    };

    struct AnnexB {
        SharedBytes data;
        bool hasParameterSets = false;
    };

    static constexpr std::uint8_t startCode[4] = {0, 0, 0, 1};

    // Receives every encoded unit, on the session's output queue.
    std::function<void(const EncodedAccessUnit&)> onEncoded;
    std::function<void(const std::string&)> onLog;
    // Sees each picture as it goes to the compression session.
    std::function<void(const plat::PixelBufferPtr&)> onPicture;

    // Output handlers run on a queue made by `queues`; uptime comes from its clock.
    explicit H264Encoder(Settings settings, plat::QueueFactory& queues = plat::QueueFactory::system());
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    void update(const Settings& settings);
    void invalidate();
    // True when the session accepted the frame.
    bool encode(const plat::PixelBufferPtr& pixelBuffer, plat::MediaTime pts, std::uint64_t ptsMs,
                std::uint64_t wallMs, bool forceKeyframe);

    // Read and written under the state lock.
    Stats stats() const;
    int inFlight() const;
    void setBoostHeadroom(bool headroom);

    static std::optional<std::pair<int, int>> encodingSize(int width, int height, int maximumLongEdge);
    static bool isKeyframe(const plat::CompressedSample& sample);
    static std::optional<AnnexB> annexB(const plat::CompressedSample& sample, bool keyframe);

private:
    // The frame as 4:2:0 of `width` x `height`; the same picture again for
    // the same buffer (a still screen handed out again).
    plat::PixelBufferPtr resize(const plat::PixelBufferPtr& source, int width, int height);
    bool createSessionLocked(int width, int height, const plat::PixelBuffer& colorSource);
    void applyRateLocked(plat::CompressionSession& session);
    void applyColor(plat::CompressionSession& session, const plat::PixelBuffer& source);
    void resetBurstLocked();
    void setProperty(plat::CompressionSession& session, plat::CompressionProperty key,
                     const plat::CompressionValue& value);
    void handleOutput(int status, std::uint32_t infoFlags, const std::shared_ptr<const plat::CompressedSample>& sample,
                      int generation, std::uint64_t ptsMs, std::uint64_t wallMs, int width, int height);
    void applyBoost(const BurstBoost::Action& action, plat::CompressionSession& session);
    void log(const std::string& line) const;

    const plat::Clock& clock_;
    plat::QueuePtr outputQueue_;

    mutable std::mutex lock_;
    std::mutex processingLock_;
    plat::CompressionSessionPtr session_;
    int sessionWidth_ = 0;
    int sessionHeight_ = 0;
    int generation_ = 0;
    int inFlight_ = 0;
    bool enabled_ = true;
    Settings settings_;
    Stats stats_;
    std::optional<plat::PixelTransfer> resizeContext_;
    plat::PixelBufferPoolPtr resizePool_;
    int poolWidth_ = 0;
    int poolHeight_ = 0;
    std::uint32_t poolPixelFormat_ = 0;
    plat::LastConversion lastResize_;
    std::optional<BurstBoost> burst_;
    RateGovernor governor_;
    bool boostHeadroom_ = false;
    bool forceNextKeyframe_ = false;
};

}  // namespace tabloom
