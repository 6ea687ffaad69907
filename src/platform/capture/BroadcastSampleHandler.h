#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/video/MediaTime.h"

namespace tabloom::plat {

class PixelBuffer;

enum class SampleBufferType : int { video = 1, audioApp = 2, audioMic = 3 };

// One sample of the broadcast: a screen frame with its presentation time and
// the orientation attachment (EXIF value), when the service set one.
struct SampleBuffer {
    std::shared_ptr<PixelBuffer> imageBuffer;
    MediaTime presentationTimeStamp;
    std::optional<std::uint32_t> orientation;
};

struct BroadcastError {
    std::string domain;
    int code = 0;
    std::string localizedDescription;
};

// What the broadcast service drives: the capture process's entry point
// derives from it. The service calls the lifecycle methods and the sample
// callback on its own thread.
class BroadcastSampleHandler {
public:
    using SetupInfo = std::map<std::string, std::string>;
    using FinishHandler = std::function<void(const BroadcastError&)>;

    virtual ~BroadcastSampleHandler() = default;

    virtual void broadcastStarted(const SetupInfo& setupInfo) = 0;
    virtual void broadcastPaused() = 0;
    virtual void broadcastResumed() = 0;
    virtual void broadcastFinished() = 0;
    virtual void processSampleBuffer(const SampleBuffer& sample, SampleBufferType type) = 0;

    // Ends the broadcast; the service stops and reports the error. One that
    // comes before the service runs (a source that failed at once) waits
    // for it: the first handler set gets it.
    void finishBroadcastWithError(const BroadcastError& error);
    // Set by the service that runs the handler.
    void setFinishHandler(FinishHandler handler);

private:
    std::mutex mutex_;
    FinishHandler finish_;
    std::optional<BroadcastError> unheard_;
};

}  // namespace tabloom::plat
