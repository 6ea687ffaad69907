/*
 * Tests AppModel::bootstrap against a fixture model whose frame receiver is built per test, either
 * given an ephemeral port or refused one. Each test builds the model through make, calls
 * bootstrap, and then inspects the fixture's scheduler, config requests, overlay and log. A second
 * bootstrap must add no timers, config fetches or layout pushes. Overlay callbacks only take
 * effect after the scheduler runs the queued main-queue work.
 */
#include <gtest/gtest.h>

#include "session/AppModel.h"
#include "session/ModelFixture.h"

namespace tabloom {
namespace {

using Strings = std::vector<std::string>;

// A model whose receiver listens on an ephemeral port, or on none.
class Startup : public ::testing::Test, public test::ModelFixture {
protected:
    // Replaces the fixture's receiver factory and launch arguments before the model is built, so
    // it must run before bootstrap; the model lands in the fixture's model member and is returned
    // by reference.
    AppModel& make(bool portAvailable = true, Strings arguments = {"tabloom"}) {
        auto s = services();
        s.makeReceiver = [this, portAvailable] {
            FrameReceiver::Dependencies deps;
            deps.queues = &scheduler;
            deps.mainQueue = [this] { return main; };
            deps.log = [](const std::string&) {};
            // Port 0 asks for an ephemeral port, so a started listener reports a nonzero port;
            // returning nullopt makes the listener fail to start, as the listener test expects.
            deps.port = [portAvailable]() -> std::optional<std::uint16_t> {
                if (!portAvailable) return std::nullopt;
                return 0;
            };
            return FrameReceiver::make(std::move(deps));
        };
        s.launchArguments = [arguments] { return arguments; };
        // No environment variable is ever found, so launch arguments are the only override these
        // tests exercise.
        s.environment = [](const std::string&) { return std::optional<std::string>(); };
        model = AppModel::make(s);
        return *model;
    }
    // Returns the first log line carrying the start marker, or an empty string when bootstrap
    // logged none.
    std::string startLine() {
        for (const auto& line : logLines())
            if (line.find("启动 v") != std::string::npos) return line;
        return "";
    }
};

TEST_F(Startup, RunsOnceAndStartsTheListenerTimersAndFirstFrame) {
    AppModel& m = make();
    m.bootstrap();
    EXPECT_NE(m.receiver->listeningPort(), 0);
    EXPECT_EQ(*m.receiverError, "");
    EXPECT_EQ(overlay->layouts, (std::vector<PipLayout>{PipLayout::block}));
    EXPECT_EQ(config.pending.size(), 1u);
    EXPECT_EQ(overlay->shown.back().text, "等待开始录屏");
    // Snapshot taken after the first bootstrap, so the second call can be checked for scheduling
    // nothing new.
    const auto pending = scheduler.pendingCount();

    m.bootstrap();
    EXPECT_EQ(scheduler.pendingCount(), pending);
    EXPECT_EQ(config.pending.size(), 1u);
    EXPECT_EQ(overlay->layouts.size(), 1u);
}

TEST_F(Startup, TheStartLineShowsTheOverriddenServerAndPlatform) {
    // ypk is a strip-layout platform, so the layout pushed at bootstrap follows the overridden
    // platform.
    AppModel& m = make(true, {"tabloom", "--server-url", "ws://10.0.0.9:8000", "--platform", "ypk"});
    m.bootstrap();
    EXPECT_EQ(*m.serverBase, "ws://10.0.0.9:8000");
    EXPECT_EQ(*m.platform, "ypk");
    EXPECT_EQ(overlay->layouts.back(), PipLayout::strip);
    std::string line = startLine();
    // Matched as a fixed prefix covering version, environment, server, platform, open set and
    // login state; the advice-model field is checked on its own because other fields come between.
    EXPECT_NE(line.find("启动 v2.4.0(118) 环境=tabloom-test 服务器=ws://10.0.0.9:8000 平台=ypk "
                        "开放平台=[aa,hh,jj,majsoul,wpk,ypk] 登录=有效 手动设置 "),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(" AI档位=vesko"), std::string::npos) << line;
}

TEST_F(Startup, ASignedOutStartFetchesNoProfile) {
    // An empty stored token counts as signed out, so bootstrap must not fetch the account.
    storedToken = "";
    AppModel& m = make();
    m.bootstrap();
    EXPECT_EQ(std::count(events.begin(), events.end(), "fetchAccount"), 0);
    EXPECT_EQ(overlay->shown.back().text, "请先登录");
}

TEST_F(Startup, AListenerThatCannotStartIsReportedAndTheRestRuns) {
    AppModel& m = make(false);
    m.bootstrap();
    // rfind at position 0 is a prefix test: the error must begin with the failure text.
    EXPECT_EQ(m.receiverError->rfind("回环监听启动失败:", 0), 0u) << *m.receiverError;
    FrameReceiver::Counters marked;
    marked.connections = 5;
    // Counters are dirtied by hand so that the one-second advance can be seen replacing them with
    // the idle receiver's empty counters, showing the stats timer runs although the listener
    // failed.
    m.loopback = marked;
    scheduler.advance(1.0);
    EXPECT_EQ(*m.loopback, FrameReceiver::Counters{});
}

TEST_F(Startup, OverlayCallbacksLandOneMainQueueTurnLater) {
    AppModel& m = make();
    m.bootstrap();
    struct Case {
        double width, height;
        bool minimized;
    };
    // 169x20 counts as minimized; widening to 170 or lowering the height to 19 clears the flag.
    for (Case c : {Case{169, 20, true}, Case{170, 20, false}, Case{169, 19, false}}) {
        overlay->onSizeChange(Size{c.width, c.height});
        // Size changes are applied on the main queue, so the flag is read only after the scheduler
        // drains.
        scheduler.runUntilIdle();
        EXPECT_EQ(*m.pipMinimized, c.minimized) << c.width << "x" << c.height;
    }
    overlay->onActiveChange(true);
    // Right after the callback the flag is unchanged; it flips only once the queued turn runs.
    EXPECT_FALSE(*m.pipActive);
    scheduler.runUntilIdle();
    EXPECT_TRUE(*m.pipActive);
}

}  // namespace
}  // namespace tabloom
