/*
 * Drives RemoteHUD against a fake picture-in-picture platform, a manual scheduler standing in for
 * the main queue, a driven app lifecycle, and a diag log written on its own scheduler. The HUD
 * turns start and stop wishes into platform calls, keeping requests more than 1.2 s apart, and
 * re-checks on a ladder of delays until the window matches the wish or twelve checks have run. It
 * also waits for the foreground or the possible flag, rebinds for a new source view, and draws and
 * logs frames, layouts and content sizes. Tests read the log only through logLines, which drains
 * the log scheduler.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/DiagFile.h"
#include "core/LogFiles.h"
#include "overlay/HUDDependencies.h"
#include "overlay/PipGuide.h"
#include "overlay/RemoteHUD.h"
#include "platform/base/ManualScheduler.h"
#include "platform/desktop/AppLifecycle.h"
#include "platform/files/Defaults.h"
#include "support/FixedAdvanceMeasurer.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

// A window system that answers nothing by itself: the test says when the
// window comes up or goes down.
struct FakePipPlatform final : PipPlatform {
    bool isSupported() const override { return supported; }
    // Counting binds lets tests tell a new bind from a repeated configure of the same view.
    void bind(std::shared_ptr<PipSourceView>, OverlayViewState&) override {
        bound = true;
        ++binds;
    }
    void unbind() override { bound = false; }
    bool isBound() const override { return bound; }
    void setDelegate(std::weak_ptr<PipDelegate> d) override { delegate = std::move(d); }
    void setAutoStart(bool value) override { autoStart = value; }
    bool isActive() const override { return active; }
    bool isPossible() const override { return possible; }
    // Holds one observer at a time; the token's action clears it, which is how a test sees that
    // the observation ended.
    plat::ObserverToken observePossible(std::function<void(bool)> observer) override {
        ++observations;
        possibleObserver = std::move(observer);
        return plat::ObserverToken([this] { possibleObserver = nullptr; });
    }
    // Records only when each request was made; whether the window comes up is left to setActive.
    void start() override { starts.push_back(scheduler.now()); }
    void stop() override { stops.push_back(scheduler.now()); }
    void contentChanged() override { ++repaints; }

    // The window came up or went down.
    void setActive(bool up) {
        // Set before the delegate is told, so isActive already matches inside didStart or didStop.
        active = up;
        if (auto d = delegate.lock()) up ? d->didStart() : d->didStop();
    }
    void setPossible(bool value) {
        // The observer is called synchronously here; the HUD still handles the change on the main
        // queue.
        possible = value;
        if (possibleObserver) possibleObserver(value);
    }

    // Holds the scheduler by reference; the fixture declares scheduler before platform, so it
    // outlives the fake.
    explicit FakePipPlatform(plat::ManualScheduler& s) : scheduler(s) {}
    plat::ManualScheduler& scheduler;
    bool supported = true;
    bool bound = false;
    int binds = 0;
    bool autoStart = false;
    bool active = false;
    // True by default, so starts go out unless a test clears it.
    bool possible = true;
    int observations = 0;
    int repaints = 0;
    std::function<void(bool)> possibleObserver;
    // Held weakly, so setActive and the failure test do nothing once the delegate is gone.
    std::weak_ptr<PipDelegate> delegate;
    std::vector<double> starts;
    std::vector<double> stops;
};

struct FakeSourceView final : PipSourceView {
    bool isInWindow() const override { return true; }
};

class RemoteHUDTest : public ::testing::Test {
protected:
    // The callbacks only record what the HUD reports, for tests to compare with expected
    // sequences.
    RemoteHUDTest() {
        hud->onActiveChange = [this](bool active) { activeChanges.push_back(active); };
        hud->onSizeChange = [this](Size size) { sizes.push_back(size); };
    }
    // blockGame is static; the layout test changes it, so it is reset for later tests.
    ~RemoteHUDTest() override { PipGuide::blockGame = PipGuide::BlockGame::texas; }

    std::shared_ptr<RemoteHUD> makeHUD() {
        // The diag file stays owned by the fixture; the HUD gets its raw pointer.
        return RemoteHUD::make(test::hudDependencies(platform, lifecycle, main, defaults, measurer, diag.get()));
    }

    // Runs `work` as the main queue would, so nothing hops.
    template <typename F>
    void onMain(F work) {
        // Queued and then drained, so the work and anything it posts to main have run before this
        // returns.
        main->async(work);
        scheduler.runUntilIdle();
    }
    void configure() { onMain([this] { hud->configure(source); }); }

    std::vector<std::string> logLines() {
        // DiagFile writes through logScheduler, so lines appear only after it is drained;
        // everything up to the first "] " is cut off.
        logScheduler.runUntilIdle();
        std::vector<std::string> lines = test::unstampedLines(dir.path() / "logs" / "diag.log");
        for (auto& line : lines) line = line.substr(line.find("] ") + 2);
        return lines;
    }
    bool logged(const std::string& line) {
        auto lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::size_t loggedStartingWith(const std::string& prefix) {
        auto lines = logLines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    }
    // Time until each scheduled check, running them one by one until none is left.
    std::vector<double> runChecks() {
        std::vector<double> delays;
        // The clock jumps straight to each deadline; checks that schedule further checks keep the
        // loop going until nothing is pending.
        while (auto deadline = scheduler.nextDeadline()) {
            delays.push_back(*deadline - scheduler.now());
            scheduler.advance(*deadline - scheduler.now());
        }
        return delays;
    }

    test::TempDir dir{true};
    plat::ManualScheduler scheduler;
    plat::QueuePtr main = scheduler.makeQueue("main");
    // A separate scheduler, so runChecks never flushes the log and only logLines does.
    plat::ManualScheduler logScheduler;
    std::unique_ptr<DiagFile> diag = std::make_unique<DiagFile>(dir.path() / "logs", logScheduler);
    std::shared_ptr<plat::Defaults> defaults = std::make_shared<plat::Defaults>(dir.path() / "standard.json");
    test::FixedAdvanceMeasurer measurer;
    std::shared_ptr<FakePipPlatform> platform = std::make_shared<FakePipPlatform>(scheduler);
    std::shared_ptr<plat::DrivenAppLifecycle> lifecycle = std::make_shared<plat::DrivenAppLifecycle>();
    std::shared_ptr<FakeSourceView> source = std::make_shared<FakeSourceView>();
    // Declared after every dependency so all of them exist when makeHUD runs.
    std::shared_ptr<RemoteHUD> hud = makeHUD();
    std::vector<bool> activeChanges;
    std::vector<Size> sizes;
};

TEST_F(RemoteHUDTest, RetriesFollowTheLadderThenGiveUpNamingTheWish) {
    configure();
    const double t0 = scheduler.now();
    hud->start();
    std::vector<double> delays = runChecks();

    // Cumulative times 0.15, 0.3, 0.55, 0.95, 1.5, then seven steps of 0.7 up to 6.4 s after the
    // start.
    const std::vector<double> expected{0.15, 0.15, 0.25, 0.4, 0.55, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7};
    ASSERT_EQ(delays.size(), expected.size()) << "a thirteenth check never runs";
    for (std::size_t i = 0; i < delays.size(); ++i) EXPECT_NEAR(delays[i], expected[i], 1e-9) << "check " << i;
    EXPECT_TRUE(logged("追平放弃(意图=true): possible=true active=false 源视图在窗口=true 应用状态=0 "
                       "音频类别=playback 其他音频在放=false"));
    // Each of the twelve checks logs a state line before deciding; the give-up line comes only
    // after the twelfth.
    EXPECT_EQ(loggedStartingWith("start 前(追平"), 12u);
    // The checks re-request a start only once more than 1.2 s passed.
    ASSERT_GE(platform->starts.size(), 2u);
    EXPECT_EQ(platform->starts.front(), t0);
    // Every gap exceeds 1.2 s: checks that fall inside the spacing since the last request send
    // nothing.
    for (std::size_t i = 1; i < platform->starts.size(); ++i)
        EXPECT_GT(platform->starts[i] - platform->starts[i - 1], 1.2);
    EXPECT_TRUE(platform->autoStart) << "automatic start follows the wish";

    // A new start begins a new series.
    hud->start();
    // After the give-up, a new start schedules a fresh ladder of twelve.
    EXPECT_EQ(runChecks().size(), 12u);
}

TEST_F(RemoteHUDTest, RequestsWithinTheSpacingAreDroppedNotQueued) {
    configure();
    hud->start();
    scheduler.advance(0.5);
    hud->start();
    // 0.5 s after the first request is inside the spacing, so the start is dropped, not deferred.
    EXPECT_EQ(platform->starts.size(), 1u) << "the second start is suppressed";

    // Down again before the window came up: nothing to stop, and the
    // suppressed start never fires later.
    hud->stop();
    // No stop goes out because the window never came up, and nothing is left pending, so the
    // dropped start did not linger as a timer.
    runChecks();
    EXPECT_EQ(platform->starts.size(), 1u);
    EXPECT_TRUE(platform->stops.empty());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(RemoteHUDTest, TheSpacingIsStrictlyMoreThanOnePointTwoSeconds) {
    configure();
    hud->start();
    const double first = platform->starts.at(0);
    runChecks();
    ASSERT_GE(platform->starts.size(), 2u);
    // The checks run at 0.15, 0.3, 0.55, 0.95, 1.5: the one at 0.95 is refused,
    // the one at 1.5 goes out.
    EXPECT_NEAR(platform->starts[1] - first, 1.5, 1e-9);
}

TEST_F(RemoteHUDTest, PendingChecksShareOneCounter) {
    configure();
    hud->start();
    scheduler.advance(0.05);
    hud->start();
    // Two chains of checks now count on one counter: the first give-up comes
    // after eleven checks, one fewer than a single chain needs.
    int checks = 0;
    while (loggedStartingWith("追平放弃") == 0 && scheduler.runNext()) ++checks;
    // Both chains advance the same counter, so the twelfth count is reached one check sooner.
    EXPECT_EQ(checks, 11);
    auto lines = logLines();
    EXPECT_TRUE(logged("start 前(追平2): possible=true active=false 源视图在窗口=true 应用状态=0 "
                       "音频类别=playback 其他音频在放=false"))
        << "the first check of the first chain already sees the second start's count";

    hud->stop();
    runChecks();
    // After the stop both chains run out, and no second give-up is logged.
    EXPECT_EQ(loggedStartingWith("追平放弃"), 1u) << "stop resets the counter; the chains end matched";
}

TEST_F(RemoteHUDTest, ReachingTheWishEndsTheSeries) {
    configure();
    hud->start();
    // Coming up before any check runs reports true and meets the wish; runChecks then sends no
    // start and logs no check line.
    platform->setActive(true);
    EXPECT_EQ(activeChanges, std::vector<bool>{true});
    EXPECT_TRUE(hud->isActive());
    runChecks();
    EXPECT_EQ(platform->starts.size(), 1u);
    EXPECT_EQ(loggedStartingWith("start 前(追平"), 0u);
    EXPECT_TRUE(logged("已开始悬浮"));

    // The user closes the window: reported, not re-opened by the checks.
    platform->setActive(false);
    // With the series ended, a closed window is only reported as false.
    runChecks();
    EXPECT_EQ(activeChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(platform->starts.size(), 1u);
    EXPECT_TRUE(logged("已关闭悬浮"));
}

TEST_F(RemoteHUDTest, TheWindowComingUpAfterTheWishWentDownIsStoppedAgain) {
    configure();
    hud->start();
    scheduler.advance(0.3);
    hud->stop();
    EXPECT_TRUE(platform->stops.empty());
    scheduler.advance(0.1);
    // The stop came at 0.3 s, before the window; when it comes up at 0.4 s the HUD logs the
    // attempt but waits, the spacing since the start not having passed.
    platform->setActive(true);
    EXPECT_TRUE(logged("stop 尝试(启动期间已关闭) 应用状态=0"));
    EXPECT_TRUE(platform->stops.empty()) << "only 0.4 s after the start request";

    while (platform->stops.empty() && scheduler.runNext()) {
    }
    ASSERT_EQ(platform->stops.size(), 1u) << "the checks stop it once the spacing allows";
    EXPECT_GT(platform->stops[0] - platform->starts[0], 1.2);
    // Going down after the stop reports false and sends no second stop.
    platform->setActive(false);
    runChecks();
    EXPECT_EQ(platform->stops.size(), 1u);
    EXPECT_EQ(activeChanges, (std::vector<bool>{true, false}));
}

TEST_F(RemoteHUDTest, InTheBackgroundTheStartWaitsForTheForeground) {
    configure();
    lifecycle->setState(plat::AppLifecycle::State::background);
    // In the background the start is only logged and checks are scheduled; none of them sends a
    // request.
    hud->start();
    EXPECT_TRUE(platform->starts.empty());
    EXPECT_TRUE(logged("暂不启动(应用状态=2,AVKit 会拒)→ 等回到前台"));
    EXPECT_GT(scheduler.pendingCount(), 0u) << "checks are scheduled";
    runChecks();
    EXPECT_TRUE(platform->starts.empty());

    // Returning to active sends exactly one start; the later inactive and active switch sends
    // none, since the foreground observer is gone.
    lifecycle->setState(plat::AppLifecycle::State::active);
    EXPECT_EQ(platform->starts.size(), 1u);
    EXPECT_EQ(loggedStartingWith("start 前(回前台补启动)"), 1u);
    platform->setActive(true);
    lifecycle->setState(plat::AppLifecycle::State::inactive);
    lifecycle->setState(plat::AppLifecycle::State::active);
    EXPECT_EQ(loggedStartingWith("start 前(回前台补启动)"), 1u) << "the observer removed itself";
}

TEST_F(RemoteHUDTest, AWindowClosedWhileAwayIsBroughtBackOnReturn) {
    configure();
    hud->start();
    platform->setActive(true);
    runChecks();
    lifecycle->setState(plat::AppLifecycle::State::background);
    platform->setActive(false);
    scheduler.advance(5);
    // The window closed while in the background; on return, 5 s later and well past the spacing,
    // the wish still stands and a second start goes out.
    lifecycle->setState(plat::AppLifecycle::State::active);
    EXPECT_EQ(platform->starts.size(), 2u);
}

TEST_F(RemoteHUDTest, ImpossibleStartsObserveThePossibleFlagOnce) {
    configure();
    platform->possible = false;
    hud->start();
    scheduler.advance(0.2);
    hud->start();
    // Two starts while impossible share one observation of the possible flag.
    EXPECT_EQ(platform->observations, 1);
    EXPECT_TRUE(platform->starts.empty());
    EXPECT_TRUE(logged("possible=false(AVKit 还没准备好)→ KVO 等它翻 true"));

    // A start was just issued elsewhere in time: the flag resets the spacing.
    platform->possible = true;
    hud->start();
    ASSERT_EQ(platform->starts.size(), 1u);
    scheduler.advance(0.3);
    platform->setPossible(false);
    // A change to false is handled on main and sends nothing.
    scheduler.runNext();
    EXPECT_EQ(platform->starts.size(), 1u) << "false is ignored";
    platform->setPossible(true);
    EXPECT_EQ(platform->starts.size(), 1u) << "handled on the main queue";
    // True sends a start only 0.3 s after the last, past the spacing rule, and ends the
    // observation.
    scheduler.runNext();
    EXPECT_EQ(platform->starts.size(), 2u) << "issued at once, whatever the spacing";
    EXPECT_EQ(loggedStartingWith("start 前(possible就绪)"), 1u);
    EXPECT_FALSE(platform->possibleObserver) << "the observation ended";
}

TEST_F(RemoteHUDTest, AFailedStartIsLoggedAndRetried) {
    configure();
    hud->start();
    scheduler.runNext();
    const std::size_t pending = scheduler.pendingCount();
    // The delegate reports an error with message, domain and code.
    if (auto d = platform->delegate.lock()) d->failedToStart({"窗口管理器拒绝置顶", "tabloom.pip", 3});
    EXPECT_TRUE(logged("启动失败: 窗口管理器拒绝置顶 domain=tabloom.pip code=3"));
    EXPECT_EQ(loggedStartingWith("失败时: possible=true active=false"), 1u);
    // The failure logs the error and the platform state, and adds one more scheduled check.
    EXPECT_EQ(scheduler.pendingCount(), pending + 1);
}

TEST_F(RemoteHUDTest, WithoutTheFeatureNothingIsBound) {
    platform->supported = false;
    configure();
    hud->start();
    // Without support, configure binds nothing, the start is logged as unconfigured, and no check
    // is scheduled.
    EXPECT_EQ(platform->binds, 0);
    EXPECT_TRUE(logged("设备不支持画中画"));
    EXPECT_TRUE(logged("未配置(打开悬浮窗)"));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(RemoteHUDTest, BindingAgainOnlyForANewSourceView) {
    onMain([this] { hud->start(); });
    EXPECT_TRUE(logged("未配置(打开悬浮窗)"));
    configure();
    // The start wished before configure is logged as unconfigured and sent once the view is bound.
    EXPECT_EQ(platform->starts.size(), 1u) << "the wish is applied once bound";
    EXPECT_TRUE(logged("已配置"));
    platform->setActive(true);
    configure();
    // Configuring the same view again does not rebind.
    EXPECT_EQ(platform->binds, 1);

    auto other = std::make_shared<FakeSourceView>();
    onMain([&] { hud->configure(other); });
    EXPECT_EQ(platform->binds, 2);
    // A different view is bound anew; the old window is stopped and false is reported.
    EXPECT_EQ(platform->stops.size(), 1u) << "the old window is stopped";
    EXPECT_EQ(activeChanges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(logged("源视图已更换 → 重新绑定"));
}

HUDFrame frame(std::string text, PipState state, std::string detail = "",
               HUDFrame::Source source = HUDFrame::Source{HUDFrame::Source::local{}}) {
    // Platform is always wpk; the source is local unless given.
    HUDFrame f;
    f.text = std::move(text);
    f.state = state;
    f.detail = std::move(detail);
    f.source = source;
    f.platform = "wpk";
    return f;
}

TEST_F(RemoteHUDTest, FramesAreDrawnEachTimeAndLoggedOncePerKey) {
    configure();
    const int repaints = platform->repaints;
    HUDFrame advice = frame("Raise 40", PipState::advice, "翻牌", HUDFrame::Source{HUDFrame::Source::server{7}});
    hud->show(advice);
    // show posts to main, so until the queue runs the content still holds its initial frame.
    EXPECT_EQ(hud->content().current.text, "等待开始录屏") << "posted to the main queue";
    runChecks();
    EXPECT_EQ(hud->content().mainText, "加注 40");

    HUDFrame withMode = advice;
    withMode.mode = "GTO";
    withMode.main = "Call";
    withMode.rows = {"x"};
    hud->show(withMode);
    runChecks();
    // The main field is drawn in place of the text, yet this frame adds no log line: the only
    // advice line counted below is the first frame's.
    EXPECT_EQ(hud->content().mainText, "跟注") << "drawn although not logged";
    // Both shown frames repainted, one each.
    EXPECT_EQ(platform->repaints, repaints + 2);

    hud->show(frame("等待开始录屏", PipState::idle));
    runChecks();
    // Each log line names the state, text, detail and source.
    EXPECT_EQ(logLines().back(), "悬浮窗 idle 「等待开始录屏」(本机)");
    EXPECT_EQ(loggedStartingWith("悬浮窗 advice 「Raise 40」 副=翻牌(服务器 gen=7)"), 1u);
}

TEST_F(RemoteHUDTest, LayoutSwitchesAreLoggedWithTheirLabel) {
    configure();
    struct Case {
        PipLayout layout;
        PipGuide::BlockGame game;
        std::string label;
    };
    // The block label depends on blockGame; strip and ddz labels do not.
    const std::vector<Case> cases{{PipLayout::strip, PipGuide::BlockGame::texas, "菠萝顶部长条 12:1"},
                                  {PipLayout::ddz, PipGuide::BlockGame::texas, "斗地主小卡片 2.8:1"},
                                  {PipLayout::block, PipGuide::BlockGame::mahjong, "雀魂方块 4:3"},
                                  {PipLayout::strip, PipGuide::BlockGame::texas, "菠萝顶部长条 12:1"},
                                  {PipLayout::block, PipGuide::BlockGame::texas, "德州方块 4:3"}};
    for (const Case& c : cases) {
        PipGuide::blockGame = c.game;
        onMain([&] { hud->setLayout(c.layout); });
        EXPECT_EQ(logLines().back(), "悬浮窗版式 → " + c.label);
        // Each switch also sets the content's preferred size to the layout's.
        EXPECT_EQ(hud->content().preferredContentSize, c.layout.preferredContentSize());
    }
    const std::size_t lines = logLines().size();
    // The last case already set block, so this call changes nothing.
    onMain([&] { hud->setLayout(PipLayout::block); });
    EXPECT_EQ(logLines().size(), lines) << "the current layout again changes nothing";
}

TEST_F(RemoteHUDTest, ContentSizesAreReportedWhenNew) {
    struct Case {
        Size size;
        std::string line;  // empty: ignored
    };
    // 160x19 is ignored; 160.4x90 is logged rounded with an extra tag, a repeat of it is ignored,
    // 170x90 is logged plainly, and 399.5x299.5 is logged rounded to 400x300.
    const std::vector<Case> cases{{{160, 19}, ""},
                                  {{160.4, 90}, "悬浮窗实际尺寸 160×90 pt(最小档)"},
                                  {{160.4, 90}, ""},
                                  {{170, 90}, "悬浮窗实际尺寸 170×90 pt"},
                                  {{399.5, 299.5}, "悬浮窗实际尺寸 400×300 pt"}};
    std::vector<Size> expected;
    for (const Case& c : cases) {
        const std::size_t before = logLines().size();
        // The log gets rounded whole sizes; onSizeChange gets the exact values.
        hud->noteContentSize(c.size);
        if (c.line.empty()) {
            EXPECT_EQ(logLines().size(), before);
            continue;
        }
        EXPECT_EQ(logLines().back(), c.line);
        expected.push_back(c.size);
    }
    EXPECT_EQ(sizes, expected) << "reported unrounded";
}

}  // namespace
}  // namespace tabloom
