#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "broadcast/CaptureStreamer.h"
#include "platform/capture/BroadcastSampleHandler.h"

namespace tabloom {

// The capture process's entry point, driven by the broadcast service. It
// refuses to run in a build whose environment is not configured and hands
// everything else to one capture streamer, made on first use.
class SampleHandler final : public plat::BroadcastSampleHandler {
public:
    struct Wiring {
        plat::QueueFactory* queues = nullptr;
        LoopbackTransmitter::PortSource port;
        CaptureStreamer::LogSink log;
        CaptureStreamer::StatusSink statusSink;
    };

    // The process's handler: real queues, the Info.plist's loopback port, the
    // extension's log sink and the app-group status sink.
    SampleHandler();
    explicit SampleHandler(Wiring wiring);

    void broadcastStarted(const SetupInfo& setupInfo) override;
    void broadcastPaused() override;
    void broadcastResumed() override;
    void broadcastFinished() override;
    void processSampleBuffer(const plat::SampleBuffer& sample, plat::SampleBufferType type) override;
    // Whether a video sample of time `pts` would be used; the service need
    // not take a screen frame for one that would not.
    bool wantsVideoAt(plat::MediaTime pts);
    // Returns once the last status record is stored; the process calls it
    // before it ends.
    void flushStatus();
    // After the finish: until the link has closed (it closes a moment after
    // the finish), at most `limit`. True once it has.
    bool waitUntilStopped(std::chrono::milliseconds limit);

    // The error the broadcast ends with when the environment is not configured.
    static plat::BroadcastError notConfiguredError();
    // Every line of the process: the system log, then the extension log.
    static void logSink(const std::string& message);
    // Stores a status record under "ext.status" in the app group's defaults;
    // drops it without an app group or when it is not a JSON object.
    static void statusSink(const CaptureStreamer::Status& status);

private:
    CaptureStreamer& streamer();

    Wiring wiring_;
    std::mutex mutex_;
    std::shared_ptr<CaptureStreamer> streamer_;
};

}  // namespace tabloom
