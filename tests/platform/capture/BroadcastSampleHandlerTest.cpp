#include "platform/capture/BroadcastSampleHandler.h"

#include <gtest/gtest.h>

#include <vector>

namespace tabloom::plat {
namespace {

class Handler final : public BroadcastSampleHandler {
public:
    void broadcastStarted(const SetupInfo&) override {}
    void broadcastPaused() override {}
    void broadcastResumed() override {}
    void broadcastFinished() override {}
    void processSampleBuffer(const SampleBuffer&, SampleBufferType) override {}
};

TEST(BroadcastSampleHandler, AnErrorBeforeTheServiceRunsIsHeardOnceByTheFirstHandlerSet) {
    Handler handler;
    std::vector<std::string> heard;
    // A source that failed at once, before anything listens; a second error adds nothing.
    handler.finishBroadcastWithError({"Tabloom.Capture", 1, "the desktop's screen share is gone"});
    handler.finishBroadcastWithError({"Tabloom.Capture", 1, "later"});
    handler.setFinishHandler(nullptr);
    handler.setFinishHandler([&](const BroadcastError& error) { heard.push_back(error.localizedDescription); });
    EXPECT_EQ(heard, std::vector<std::string>{"the desktop's screen share is gone"});
    // Heard: a handler set later does not hear it again; new errors go straight to the handler.
    handler.setFinishHandler([&](const BroadcastError& error) { heard.push_back("again " + error.localizedDescription); });
    handler.finishBroadcastWithError({"Tabloom.Capture", 1, "stopped"});
    EXPECT_EQ(heard, (std::vector<std::string>{"the desktop's screen share is gone", "again stopped"}));
}

}  // namespace
}  // namespace tabloom::plat
