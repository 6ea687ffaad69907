#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/Bytes.h"
#include "platform/base/Queue.h"
#include "platform/video/MediaTime.h"
#include "platform/video/PixelBuffer.h"

namespace tabloom::plat {

// Status numbers of the compression layer; 0 is success.
namespace CompressionStatus {
constexpr int ok = 0;
constexpr int invalidArgument = -1;
constexpr int invalidated = -2;
constexpr int encoderFailed = -3;
constexpr int propertyNotSupported = -4;
constexpr int allocationFailed = -5;
}  // namespace CompressionStatus

// Output flag: the session dropped the frame instead of encoding it.
constexpr std::uint32_t encodeInfoFrameDropped = 1u << 1;

enum class CompressionProperty {
    realTime,              // bool
    profileLevel,          // string, see compressionProfileMain
    allowFrameReordering,  // bool; only false is supported
    averageBitRate,        // integer, bits per second; may change while encoding
    expectedFrameRate,     // integer, frames per second; a hint: the rate follows the presentation times
    maxKeyFrameInterval,   // integer, frames; 0 means no limit; may change while encoding
    colorPrimaries,        // integer, H.273 code point
    transferFunction,      // integer, H.273 code point
    yCbCrMatrix,           // integer, H.273 code point
};
std::string_view compressionPropertyName(CompressionProperty key);

using CompressionValue = std::variant<bool, std::int64_t, std::string>;
inline constexpr std::string_view compressionProfileMain = "H264_Main_AutoLevel";

// How the NAL units of a sample are framed, and the stream's parameter sets
// (SPS first, then PPS), which samples never carry inline.
struct FormatDescription {
    std::vector<Bytes> parameterSets;
    int nalUnitHeaderLength = 4;
};

// One encoded access unit: NAL units, each behind a big-endian length of
// nalUnitHeaderLength bytes.
struct CompressedSample {
    Bytes data;
    std::shared_ptr<const FormatDescription> formatDescription;
    // Unset when the sample carries no sync attachment.
    std::optional<bool> notSync;
    bool dataReady = true;
};

// An H.264 encoder of one picture size over libx264: real time, no frame
// reordering, average bitrate held by a one-second VBV so that rate changes
// take effect on the next frame. The bitrate is spent over time: a frame gets
// the budget of the time since the frame before it, whatever the expected
// frame rate says. Frames are encoded in order on the output
// queue given at creation, and each handler runs there. Frames submitted
// before invalidate() are still encoded and reported.
class CompressionSession {
public:
    using OutputHandler =
        std::function<void(int status, std::uint32_t infoFlags, std::shared_ptr<const CompressedSample> sample)>;

    static std::pair<int, std::shared_ptr<CompressionSession>> create(int width, int height, QueuePtr outputQueue);
    ~CompressionSession();
    CompressionSession(const CompressionSession&) = delete;
    CompressionSession& operator=(const CompressionSession&) = delete;

    int setProperty(CompressionProperty key, const CompressionValue& value);
    int prepareToEncodeFrames();
    // Queues a frame of the session's size (BGRA or 4:2:0 bi-planar). A BGRA
    // frame is converted before this returns, so its buffer is free at once.
    // The handler is called once for the frame unless submission fails. The
    // very buffer of the frame before, handed in again, is taken as the same
    // picture: the encoder goes on sharpening it for a while, then it is
    // repeated without the encoder, keyframes still encoded when due.
    int encodeFrame(PixelBufferPtr frame, MediaTime pts, bool forceKeyFrame, OutputHandler handler);
    void invalidate();

    int width() const;
    int height() const;

private:
    struct Engine;
    struct Converter;
    CompressionSession(int width, int height, QueuePtr outputQueue);

    QueuePtr queue_;
    std::shared_ptr<Engine> engine_;
    std::unique_ptr<Converter> converter_;
    std::mutex lastFrameLock_;
    std::weak_ptr<PixelBuffer> lastFrame_;
};

using CompressionSessionPtr = std::shared_ptr<CompressionSession>;

}  // namespace tabloom::plat
