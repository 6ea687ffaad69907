/*
 * Tests KeepAlive, which loops a silent buffer through an audio engine, using a session and engine
 * whose errors and running state the tests set directly. The fixture records the system log with
 * its level and the user log, and also merges both into one events list so the order across the
 * two can be checked. The tests cover start and its failure paths, the interruption, route-change
 * and media-reset handlers, and delivery of session notifications on the session's queue.
 */
#include "core/KeepAlive.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/ManualScheduler.h"

namespace tabloom {
namespace {

using plat::AudioError;
using plat::LogLevel;

class FakeSession final : public plat::AudioSession {
public:
    // The session is built on the audio.notifications queue from the manual scheduler, so posted
    // notifications run only when that scheduler is drained.
    explicit FakeSession(plat::QueuePtr queue) : AudioSession(std::move(queue)) {}
    std::optional<AudioError> setPlaybackCategory() override { return categoryError; }
    std::optional<AudioError> setActive() override { return activeError; }
    std::optional<AudioError> categoryError;
    std::optional<AudioError> activeError;
};

// Counts every start call and sets running only when startError is empty, so a test can make start
// fail or simulate a stop by clearing running.
class FakeEngine final : public plat::AudioEngine {
public:
    plat::AudioFormat mainMixerOutputFormat() const override { return format; }
    void connect(std::shared_ptr<plat::AudioPlayerNode> node, plat::AudioFormat f) override {
        player = std::move(node);
        connectedFormat = f;
    }
    std::optional<AudioError> start() override {
        ++starts;
        if (startError) return startError;
        running = true;
        return std::nullopt;
    }
    bool isRunning() const override { return running; }

    plat::AudioFormat format{44100, 2};
    plat::AudioFormat connectedFormat;
    std::shared_ptr<plat::AudioPlayerNode> player;
    std::optional<AudioError> startError;
    bool running = false;
    int starts = 0;
};

class KeepAliveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The system log callback is passed to make, while the user log is attached afterwards
        // through setLog. Each callback writes to its own list and to events with a sys: or log:
        // prefix.
        keepAlive = KeepAlive::make(session, engine, [this](LogLevel level, const std::string& text) {
            systemLog.emplace_back(level, text);
            events.push_back("sys:" + text);
        });
        keepAlive->setLog([this](const std::string& text) {
            userLog.push_back(text);
            events.push_back("log:" + text);
        });
    }
    void clearLogs() {
        systemLog.clear();
        userLog.clear();
        events.clear();
    }

    plat::ManualScheduler scheduler;
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>(scheduler.makeQueue("audio.notifications"));
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<KeepAlive> keepAlive;
    std::vector<std::pair<LogLevel, std::string>> systemLog;
    std::vector<std::string> userLog;
    std::vector<std::string> events;
};

TEST_F(KeepAliveTest, StartLoopsOneSecondOfSilenceOnce) {
    keepAlive->start();
    EXPECT_TRUE(keepAlive->isRunning());
    ASSERT_TRUE(keepAlive->buffer());
    // One second of silence at the mixer's 44100 Hz rate gives 44100 frames, all filled and all
    // zero.
    EXPECT_EQ(keepAlive->buffer()->frameCapacity(), 44100u);
    EXPECT_EQ(keepAlive->buffer()->frameLength(), 44100u);
    const auto& samples = keepAlive->buffer()->samples();
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; }));
    EXPECT_EQ(engine->player, keepAlive->player());
    EXPECT_EQ(engine->connectedFormat.sampleRate, 44100);
    EXPECT_TRUE(keepAlive->player()->isPlaying());
    EXPECT_EQ(systemLog, (std::vector<std::pair<LogLevel, std::string>>{{LogLevel::info, "后台保活已启动(循环静音音频)"}}));
    EXPECT_EQ(userLog, std::vector<std::string>{"[keepalive] 已启动（循环静音音频，切到游戏也不会被挂起）"});
    EXPECT_EQ(session->observerCount(), 1u);

    // A second start is ignored: the engine is not started again and no second observer is added.
    keepAlive->start();
    EXPECT_EQ(engine->starts, 1);
    EXPECT_EQ(session->observerCount(), 1u);
}

TEST_F(KeepAliveTest, FailedActivationLogsAndStillObserves) {
    session->activeError = AudioError{plat::kAudioErrorDomain, 5, "无权限"};
    keepAlive->start();
    // A failed activation stops before the engine is started, yet the observer is still
    // registered.
    EXPECT_FALSE(keepAlive->isRunning());
    EXPECT_EQ(engine->starts, 0);
    EXPECT_EQ(session->observerCount(), 1u);
    EXPECT_EQ(systemLog, (std::vector<std::pair<LogLevel, std::string>>{{LogLevel::error, "音频会话激活失败: 无权限"}}));
    EXPECT_EQ(userLog, std::vector<std::string>{"[keepalive] ✗ 音频会话激活失败：无权限（切到游戏后 App 会被挂起！）"});
}

TEST_F(KeepAliveTest, EngineThatCannotStartKeepsTheBufferAndLogsOnlyToTheSystemLog) {
    engine->startError = AudioError{plat::kAudioErrorDomain, 6, "Connection refused"};
    keepAlive->start();
    EXPECT_FALSE(keepAlive->isRunning());
    EXPECT_TRUE(keepAlive->buffer());
    EXPECT_FALSE(keepAlive->player()->isPlaying());
    EXPECT_EQ(systemLog,
              (std::vector<std::pair<LogLevel, std::string>>{{LogLevel::error, "音频引擎启动失败: Connection refused"}}));
    EXPECT_TRUE(userLog.empty());
    EXPECT_EQ(session->observerCount(), 1u);

    // A later notification restarts the engine and plays what was set up.
    engine->startError.reset();
    keepAlive->handleRouteChange();
    EXPECT_TRUE(engine->running);
    EXPECT_TRUE(keepAlive->player()->isPlaying());
    // The route-change handler restarted the engine and player, but isRunning stays false because
    // only the start path sets it.
    EXPECT_FALSE(keepAlive->isRunning());
}

TEST_F(KeepAliveTest, MixerRateZeroGivesAOneFrameBuffer) {
    // A mixer rate of 0 still gives a one-frame buffer, so start goes on and succeeds.
    engine->format = {0, 2};
    keepAlive->start();
    ASSERT_TRUE(keepAlive->buffer());
    EXPECT_EQ(keepAlive->buffer()->frameLength(), 1u);
    EXPECT_TRUE(keepAlive->isRunning());
}

TEST_F(KeepAliveTest, BufferThatCannotBeMadeStopsTheSetUp) {
    // Zero channels make the buffer impossible to create, so setup stops before the engine is
    // started and only an error reaches the system log.
    engine->format = {48000, 0};
    keepAlive->start();
    EXPECT_FALSE(keepAlive->buffer());
    EXPECT_EQ(engine->starts, 0);
    EXPECT_EQ(systemLog, (std::vector<std::pair<LogLevel, std::string>>{{LogLevel::error, "创建静音缓冲失败"}}));
}

TEST_F(KeepAliveTest, Interruptions) {
    keepAlive->start();
    clearLogs();
    // A type of 1 marks the start of an interruption: both logs record it, system log first, and
    // the engine is not restarted.
    keepAlive->handleInterruption(1);
    EXPECT_EQ(events, (std::vector<std::string>{"sys:音频被打断(前台App抢占?)", "log:[keepalive] 音频被打断（前台游戏抢占？）"}));
    EXPECT_EQ(engine->starts, 1);

    // The end restarts whatever the resume hint; the engine here was stopped by the interruption.
    clearLogs();
    engine->running = false;
    keepAlive->handleInterruption(0);
    EXPECT_EQ(engine->starts, 2);
    EXPECT_EQ(events, (std::vector<std::string>{"sys:保活音频已恢复(中断/重置后)", "log:[keepalive] 已恢复（被打断/重置后）"}));

    clearLogs();
    keepAlive->handleInterruption(std::nullopt);
    // Only 0 and 1 are acted on; a missing type or 7 does nothing.
    keepAlive->handleInterruption(7);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(engine->starts, 2);
}

TEST_F(KeepAliveTest, RouteChangeRestartsOnlyAStoppedEngine) {
    keepAlive->start();
    clearLogs();
    // A running engine is left alone and nothing is logged.
    keepAlive->handleRouteChange();
    EXPECT_EQ(engine->starts, 1);
    EXPECT_TRUE(events.empty());

    engine->running = false;
    keepAlive->handleRouteChange();
    EXPECT_EQ(engine->starts, 2);
    EXPECT_TRUE(engine->running);
}

TEST_F(KeepAliveTest, MediaResetLogsBeforeTheRestartAndAFailedRestartOnlyReachesTheSystemLog) {
    keepAlive->start();
    clearLogs();
    engine->running = false;
    engine->startError = AudioError{plat::kAudioErrorDomain, 6, "Connection refused"};
    // The reset is logged to both logs before the restart attempt, and the failed restart reaches
    // only the system log, at error level.
    keepAlive->handleMediaReset();
    EXPECT_EQ(events, (std::vector<std::string>{"sys:媒体服务被重置,重建保活", "log:[keepalive] 媒体服务被重置，重建保活",
                                                "sys:保活恢复失败: Connection refused"}));
    EXPECT_EQ(systemLog.back().first, LogLevel::error);
    EXPECT_TRUE(keepAlive->isRunning());  // never set back
}

TEST_F(KeepAliveTest, SessionNotificationsReachTheObserverOnTheNotificationQueue) {
    keepAlive->start();
    clearLogs();
    session->postInterruption(1);
    EXPECT_TRUE(events.empty());  // posted, not called inline
    scheduler.runUntilIdle();
    EXPECT_EQ(userLog, std::vector<std::string>{"[keepalive] 音频被打断（前台游戏抢占？）"});

    // A keep-alive that is gone is not called.
    keepAlive.reset();
    clearLogs();
    session->postMediaReset();
    scheduler.runUntilIdle();
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace tabloom
