/*
 * Checks SampleHandler from two sides: an instance driven through the broadcast lifecycle, and its
 * static log and status sinks that write into the app group. The fixture wires each handler to a
 * ManualScheduler, so posted work runs only at runUntilIdle, and records every log line, status
 * and finish error in vectors that the assertions read afterwards. The sink tests run inside
 * EXPECT_EXIT children, because the app-group identifier is read once per process and that first
 * read decides whether anything is written.
 */
#include "broadcast/SampleHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "broadcast/ExtensionLog.h"
#include "platform/base/ManualScheduler.h"
#include "platform/files/Defaults.h"
#include "platform/files/Files.h"
#include "platform/log/SystemLog.h"
#include "shared/AppGroup.h"
#include "support/LoggerSocket.h"
#include "support/ScopedBundle.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

class SampleHandlerTest : public ::testing::Test {
protected:
    // The first callback always returns an empty optional<uint16_t>; the log and status callbacks
    // append to the fixture's vectors. The finish handler is set before any lifecycle call, so an
    // error raised by broadcastStarted is caught.
    std::unique_ptr<SampleHandler> makeHandler() {
        auto handler = std::make_unique<SampleHandler>(SampleHandler::Wiring{
            &scheduler, [] { return std::optional<std::uint16_t>(); },
            [this](const std::string& line) { logLines.push_back(line); },
            [this](const CaptureStreamer::Status& status) { statuses.push_back(status); }});
        handler->setFinishHandler([this](const plat::BroadcastError& error) { errors.push_back(error); });
        return handler;
    }
    // Builds a 64x48 BGRA frame stamped at 1000 ms. std::nullopt gives a sample with no
    // orientation attachment at all, which is not the same as any number.
    static plat::SampleBuffer video(std::optional<std::uint32_t> orientation) {
        return {plat::PixelBuffer::create(64, 48, plat::PixelFormat::bgra), plat::MediaTime::fromMilliseconds(1000),
                orientation};
    }

    // Nothing the handler posts runs until a test calls runUntilIdle, so each assertion sees a
    // settled state.
    plat::ManualScheduler scheduler;
    std::vector<std::string> logLines;
    std::vector<CaptureStreamer::Status> statuses;
    std::vector<plat::BroadcastError> errors;
};

TEST_F(SampleHandlerTest, AnUnreadyEnvironmentEndsTheBroadcastAndIgnoresSamples) {
    // Only the exact string YES counts as ready: an absent key, lowercase yes and YES with a
    // trailing space each end the broadcast.
    for (const auto& ready : std::vector<std::optional<std::string>>{std::nullopt, "yes", "YES "}) {
        SCOPED_TRACE(ready.value_or("<absent>"));
        plat::Bundle::Dictionary values;
        if (ready) {
            values["TabloomEnvironmentReady"] = *ready;
        }
        test::ScopedBundle bundle(values);
        // errors is cleared on each pass but logLines and statuses are not, so the emptiness
        // checks below hold only if no pass ever made a streamer.
        errors.clear();
        auto handler = makeHandler();
        handler->broadcastStarted({});
        // A sample that arrives after the refused start must be ignored rather than raise a second
        // error.
        handler->processSampleBuffer(video(1), plat::SampleBufferType::video);
        scheduler.runUntilIdle();

        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].domain, "Tabloom.Environment");
        EXPECT_EQ(errors[0].code, 1);
        EXPECT_EQ(errors[0].localizedDescription, "当前环境地址未配置，暂不支持登录和录屏。");
        EXPECT_TRUE(logLines.empty()) << "no streamer was made";
        EXPECT_TRUE(statuses.empty());
    }
}

// Sends one video frame, two audio samples, a frame with no pixel buffer and a frame with no
// orientation. Only the first and last reach the streamer, which gives the frame count of 2
// checked below.
TEST_F(SampleHandlerTest, ForwardsVideoSamplesAndLifecycleNotices) {
    test::ScopedBundle bundle({{"TabloomEnvironmentReady", std::string("YES")}});
    auto handler = makeHandler();
    handler->broadcastStarted({});
    handler->processSampleBuffer(video(8), plat::SampleBufferType::video);
    handler->processSampleBuffer(video(3), plat::SampleBufferType::audioApp);
    handler->processSampleBuffer(video(6), plat::SampleBufferType::audioMic);
    handler->processSampleBuffer({nullptr, plat::MediaTime::fromMilliseconds(1), 3}, plat::SampleBufferType::video);
    handler->processSampleBuffer(video(std::nullopt), plat::SampleBufferType::video);
    scheduler.runUntilIdle();
    handler->broadcastPaused();
    scheduler.runUntilIdle();
    handler->broadcastResumed();
    scheduler.runUntilIdle();

    EXPECT_TRUE(errors.empty());
    ASSERT_GE(statuses.size(), 3u);
    // The resume status comes last, so the one before it is the pause status.
    const auto& paused = statuses[statuses.size() - 2];
    EXPECT_EQ(paused["event"], "系统暂停录屏");
    EXPECT_EQ(paused["frames"], 2) << "audio samples and samples without a picture never reach the streamer";
    // The last frame forwarded had no attachment, so the reported orientation is 1 rather than the
    // 8 of the first frame.
    EXPECT_EQ(paused["orientation"], 1) << "no orientation attachment means up";
    EXPECT_EQ(statuses.back()["event"], "系统恢复录屏");
    EXPECT_EQ(logLines.front(), "扩展启动:等待回环与编码控制(未开启前不建编码器、不发帧)");
    EXPECT_EQ(std::vector<std::string>(logLines.end() - 2, logLines.end()),
              (std::vector<std::string>{"系统暂停录屏", "系统恢复录屏"}));

    // The final status and log line change to the finished and stop notices only after
    // broadcastFinished and a queue run.
    handler->broadcastFinished();
    scheduler.runUntilIdle();
    EXPECT_EQ(statuses.back()["event"], "finished");
    EXPECT_EQ(logLines.back(), "扩展停止");
}

// The app-group identifier is read once per process, so these run in a
// process of their own.
class AppGroupProcessTest : public ::testing::Test {
protected:
    // The threadsafe style starts each death-test child by re-running the test binary for just
    // that test. The child therefore reads the app-group identifier afresh instead of inheriting a
    // value read in the parent.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Gtest assertions inside an EXPECT_EXIT child are not reported to the parent. A failed check
// therefore prints its text to stderr and exits with 1, which fails the parent's
// ExitedWithCode(0).
#define CHECK_OR_EXIT(condition)                                   \
    if (!(condition)) {                                            \
        std::fprintf(stderr, "failed: %s\n", #condition);          \
        std::exit(1);                                              \
    }

// The first read sees no identifier, and a bundle that gains one later is not read again. Both
// sinks must then drop their input and leave the temporary folder empty.
TEST_F(AppGroupProcessTest, WithoutAnIdentifierNothingIsWritten) {
    EXPECT_EXIT(
        {
            test::TempDir dir(true);
            {
                test::ScopedBundle without({});
                CHECK_OR_EXIT(AppGroup::identifier().empty());
            }
            test::ScopedBundle with({{"TabloomAppGroupID", std::string("group.later")}});
            CHECK_OR_EXIT(AppGroup::identifier().empty());  // read once, never again
            CHECK_OR_EXIT(AppGroup::defaults() == nullptr);
            CHECK_OR_EXIT(!ExtensionLog::fileURL());
            SampleHandler::statusSink(CaptureStreamer::Status{{"event", "started"}});
            SampleHandler::logSink("dropped");
            CHECK_OR_EXIT(std::filesystem::is_empty(dir.path()));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Sends 3000 lines to a system-log socket that is never read. Each line must either arrive there
// or be counted as dropped, and the file log must still receive them all, which is checked by its
// last line.
TEST_F(AppGroupProcessTest, ALoggerThatNeverReadsHoldsNeitherTheSinkNorTheExtensionLog) {
    EXPECT_EXIT(
        {
            test::TempDir dir(true);
            test::ScopedBundle bundle({{"TabloomAppGroupID", std::string("group.test")}});
            test::LoggerSocket logger;  // never read
            constexpr int sent = 3000;
            for (int i = 0; i < sent; ++i) SampleHandler::logSink("帧 " + std::to_string(i));
            CHECK_OR_EXIT(plat::systemLogDropped() > 0);
            CHECK_OR_EXIT(logger.receive().size() + plat::systemLogDropped() == sent);
            // The file log goes on: its last line arrives.
            const auto url = ExtensionLog::fileURL();
            CHECK_OR_EXIT(url);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!plat::readFile(*url).value_or("").ends_with(" 帧 2999\n")) {
                // After 20 s without the last line, the child exits with 1 instead of hanging.
                CHECK_OR_EXIT(std::chrono::steady_clock::now() < deadline);
                std::this_thread::yield();
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A flat object is stored with its types, and 4294967295 reads back as an int64. An array, or an
// object that holds a nested value, is refused, so the record keeps the earlier event.
TEST_F(AppGroupProcessTest, TheStatusSinkStoresOnlyFlatJsonObjects) {
    EXPECT_EXIT(
        {
            test::TempDir dir(true);
            test::ScopedBundle bundle({{"TabloomAppGroupID", std::string("group.test")}});
            CHECK_OR_EXIT(AppGroup::identifier() == "group.test");
            auto reader = [] { return plat::Defaults(*plat::Defaults::suitePath("group.test")).dictionary("ext.status"); };

            SampleHandler::statusSink(
                CaptureStreamer::Status{{"event", "started"}, {"seq", 4294967295u}, {"connected", true}});
            auto record = reader();
            CHECK_OR_EXIT(record && record->size() == 3);
            CHECK_OR_EXIT(*record->at("event").get<std::string>() == "started");
            CHECK_OR_EXIT(*record->at("seq").get<std::int64_t>() == 4294967295);
            CHECK_OR_EXIT(*record->at("connected").get<bool>());

            SampleHandler::statusSink(CaptureStreamer::Status::array({1, 2}));
            SampleHandler::statusSink(CaptureStreamer::Status{{"event", "x"}, {"nested", {1, 2}}});
            record = reader();
            CHECK_OR_EXIT(record && *record->at("event").get<std::string>() == "started");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tabloom
