/*
 * Tests AppModel construction and its state-deriving helpers against test::ModelFixture, whose
 * stores, events list, scheduler and overlay record every side effect. Construction reads
 * settings, the machine ID and credentials, resolves the stored platform against the open set,
 * then reads the token and checks its expiry, but schedules nothing. Private steps such as local
 * and gateway HUD frames and the stats refresh are driven through AppModelTestAccess. The gateway
 * path needs acceptServerHUD and hudGen set before events are applied.
 */
#include "session/AppModel.h"

#include <gtest/gtest.h>

#include "link/DdzUplink.h"
#include "link/StreamUplink.h"
#include "session/ModelFixture.h"

namespace tabloom {
namespace {

using Access = AppModelTestAccess;
using Strings = std::vector<std::string>;

// Each test sets defaults before makeModel, since construction reads them.
class AppModelTest : public ::testing::Test, public test::ModelFixture {};

TEST_F(AppModelTest, ConstructionWipesAnotherScopeBeforeItComputesTheOpenSetAndReadsTheToken) {
    // Left by a build of another environment: a cached list that would
    // close "wpk" if it were still read.
    defaults->set("tabloom.settingsEnvironment", "production");
    cacheOpenList({"aa"});
    defaults->set("tabloom.platform", "wpk");

    makeModel();

    // The second read is the expiry state's.
    EXPECT_EQ(events, (Strings{"settings", "machineID", "credentials MID-1 legacy=wpk open=aa,hh,jj,majsoul,wpk,ypk",
                               "token", "check margin=600", "token"}));
    // The expiry check is stamped with the scheduler's wall clock converted from milliseconds to
    // seconds.
    EXPECT_EQ(checkedAt, scheduler.clock().wallMs() / 1000.0);
    EXPECT_EQ(*model->openPlatforms, (PlatformSet{"aa", "hh", "jj", "majsoul", "wpk", "ypk"}));
    // The model's open set equals GameCatalog's own keys, so the stale cached list narrowed
    // nothing.
    EXPECT_EQ(GameCatalog::openPlatformKeys(), *model->openPlatforms);
    EXPECT_EQ(*model->platform, "wpk");
    EXPECT_EQ(*model->serverBase, "ws://127.0.0.1:9000");
    EXPECT_EQ(*model->x9Endpoint, "ws://127.0.0.1:9100/ws");
}

TEST_F(AppModelTest, TheTokenStoreFollowsThePlatformResolvedAgainstTheOpenSet) {
    defaults->set("tabloom.settingsEnvironment", "tabloom-test");
    // The cached list lacks jj, yet the credentials event shows jj open, so the open set is not
    // the cached list alone.
    cacheOpenList({"aa", "ypk"});
    defaults->set("tabloom.platform", "hh");

    makeModel();

    // "hh" is closed: the first platform of the first open game takes its place.
    EXPECT_EQ(events.at(2), "credentials MID-1 legacy=aa open=aa,jj,ypk");
    EXPECT_EQ(*model->platform, "aa");
    EXPECT_EQ(AppModelTestAccess::gate(*model), (OpenPlatformGate{{"aa", "jj", "ypk"}, std::nullopt}));
    // The choice itself is kept for when "hh" opens again.
    EXPECT_EQ(defaults->string("tabloom.platform"), "hh");
}

// Builds a separate fixture per case because the token is read at construction: an empty token and
// the value "expiring" both require login, while any other token counts as valid.
TEST(AppModelLogin, LoginRequiredFollowsTheTokenRule) {
    struct Case {
        std::string token;
        bool required;
        std::string message;
    };
    const Case cases[] = {
        {"", true, "登录你的账号"},
        {"expiring", true, "登录你的账号"},
        {"token-1", false, "登录凭证有效"},
    };
    for (const Case& c : cases) {
        test::ModelFixture fixture;
        fixture.storedToken = c.token;
        auto model = fixture.makeModel();
        EXPECT_EQ(*model->loginRequired, c.required) << c.token;
        EXPECT_EQ(*model->loginMessage, c.message) << c.token;
        // Signed in with no last game: the game of the stored platform becomes it, once.
        EXPECT_EQ(*model->lastGameID, c.required ? std::nullopt : std::optional<std::string>("holdem")) << c.token;
    }
}

// Construction must leave the outside untouched: no timers, config fetches, sockets, listener,
// keep-alive or overlay output until bootstrap.
TEST_F(AppModelTest, ConstructionStartsNothing) {
    makeModel();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_TRUE(config.pending.empty());
    EXPECT_TRUE(sockets->tasks.empty());
    EXPECT_EQ(model->receiver->listeningPort(), 0);
    EXPECT_FALSE(model->keepAlive->isRunning());
    EXPECT_TRUE(overlay->shown.empty());
    EXPECT_TRUE(overlay->layouts.empty());
    EXPECT_EQ(*model->receiverError, "");
    EXPECT_EQ(*model->uplinkState, UplinkState{});
    EXPECT_EQ(*model->capture, CaptureSettings::defaults);
    EXPECT_EQ(model->lastSessionID, "");
}

TEST_F(AppModelTest, InitialStateFromTheStoredChoices) {
    // Stored values span several platforms; only the majsoul hand cost should surface, because
    // majsoul is the stored platform.
    defaults->set("tabloom.platform", "majsoul");
    defaults->set("tabloom.adviceModel", "veskox");
    defaults->set("tabloom.pipStripGuideDone", true);
    defaults->set("tabloom.squid.multipliers", plat::Defaults::Array{3, 5});
    defaults->set("tabloom.account.shared.accountName", "a@example.com");
    defaults->set("tabloom.account.shared.gas", 900);
    defaults->set("tabloom.account.majsoul.handCost", 3);
    defaults->set("tabloom.account.wpk.handCost", 7);
    // The route starts at shared so the platform hook's switch to majsoul can be observed.
    diag->setCurrentRoute(DiagFile::Route::shared);

    makeModel();

    EXPECT_EQ(*model->selectedAdviceModel, AdviceModelSetting::veskox);
    EXPECT_EQ(*model->activeAdviceModel, AdviceModelSetting::veskox);
    // pipGuideDone has no stored value here and reads false, independent of the strip guide flag.
    EXPECT_FALSE(*model->pipGuideDone);
    EXPECT_TRUE(*model->pipStripGuideDone);
    EXPECT_EQ(model->squidManual->multipliers, (std::vector<int>{3, 5}));
    // The stored multipliers feed only the manual squid settings; the aa table stays unset.
    EXPECT_EQ(model->aaSquid->multiplierTable, std::nullopt);
    EXPECT_EQ(*model->accountName, "a@example.com");
    EXPECT_EQ(*model->gas, 900);
    // A stored gas value marks gas as known.
    EXPECT_TRUE(*model->gasKnown);
    EXPECT_EQ(*model->handCost, 3);
    // The platform hook ran once: log route, block guide, overlay redraw.
    EXPECT_EQ(diag->currentRoute(), DiagFile::Route::majsoul);
    EXPECT_EQ(blockGame, PipGuide::BlockGame::mahjong);
    EXPECT_EQ(overlay->refreshes, 1);
    EXPECT_EQ(model->pipLayout(), PipLayout::block);
    // The waiting frame reads the same on every platform.
    HUDFrame waiting = *model->hud;
    EXPECT_EQ(waiting.text, "等待开始录屏");
    EXPECT_EQ(waiting.state, PipState::idle);
    // The frame's platform is wpk although majsoul is stored, so the waiting frame does not follow
    // the stored platform.
    EXPECT_EQ(waiting.platform, "wpk");
    EXPECT_EQ(waiting.source, HUDFrame::Source{});
    // Its timestamp is the scheduler's wall clock in milliseconds at construction.
    EXPECT_EQ(waiting.atMs, static_cast<double>(scheduler.clock().wallMs()));
}

// Matching is case-sensitive: VESKOX is not veskox and falls back to vesko for both the selected
// and the active setting.
TEST_F(AppModelTest, AnyOtherStoredAdviceModelIsVesko) {
    defaults->set("tabloom.adviceModel", "VESKOX");
    makeModel();
    EXPECT_EQ(*model->selectedAdviceModel, AdviceModelSetting::vesko);
    EXPECT_EQ(*model->activeAdviceModel, AdviceModelSetting::vesko);
}

TEST_F(AppModelTest, PineappleSettingsOfTheStoredPlatform) {
    defaults->set("tabloom.platform", "hh");
    // Pineapple settings are saved per platform key, so they load here only because the stored
    // platform is hh.
    PineappleSettingsStore::save({true, PineappleOpSpeed::slow, PineappleAiLevel::low}, "hh", *defaults);
    makeModel();
    EXPECT_EQ(*model->pineappleSettings, (PineappleSettings{true, PineappleOpSpeed::slow, PineappleAiLevel::low}));
    EXPECT_EQ(model->pipLayout(), PipLayout::strip);
    EXPECT_EQ(blockGame, PipGuide::BlockGame::texas);
}

// pipLayoutFor is static, so no fixture is built.
TEST(AppModelLayout, LayoutPerPlatform) {
    const std::pair<std::string, PipLayout> cases[] = {
        {"wpk", PipLayout::block}, {"aa", PipLayout::block},  {"majsoul", PipLayout::block},
        {"ypk", PipLayout::strip}, {"hh", PipLayout::strip}, {"jj", PipLayout::ddz},
    };
    for (const auto& [platform, layout] : cases) EXPECT_EQ(AppModel::pipLayoutFor(platform), layout) << platform;
}

class NotReadyModelTest : public ::testing::Test, public test::ModelFixture {
protected:
    // The fixture is built from the ready build with TabloomEnvironmentReady overridden to NO, so
    // the model sees an unconfigured environment.
    NotReadyModelTest() : test::ModelFixture(notReady()) {}
    static plat::Bundle::Dictionary notReady() {
        auto build = test::readyBuild();
        build["TabloomEnvironmentReady"] = std::string("NO");
        return build;
    }
};

// A not-ready build still wipes a foreign settings scope and reads the token. It leaves both
// endpoints empty, schedules nothing, and makes refreshOpenPlatforms send no config request.
TEST_F(NotReadyModelTest, StillSettlesSettingsAndTheToken) {
    defaults->set("tabloom.settingsEnvironment", "production");
    defaults->set("tabloom.account.shared.accountName", "old@example.com");
    makeModel();
    EXPECT_EQ(defaults->string("tabloom.account.shared.accountName"), std::nullopt);
    EXPECT_EQ(*model->serverBase, "");
    EXPECT_EQ(*model->x9Endpoint, "");
    EXPECT_EQ(events.at(3), "token");
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    model->refreshOpenPlatforms("启动");
    EXPECT_TRUE(config.pending.empty());
}

TEST_F(AppModelTest, HelloContextOfTheCurrentPlatform) {
    defaults->set("tabloom.platform", "aa");
    makeModel();
    // Device values are set after construction, so helloContext reads them at call time.
    device->machineValue = "aarch64";
    device->nameValue = "study";
    HelloContext hello = model->helloContext(boost::urls::url_view("ws://127.0.0.1:9000/ws/stream"), "tok");
    EXPECT_EQ(hello.streamURL.buffer(), "ws://127.0.0.1:9000/ws/stream");
    EXPECT_EQ(hello.platform, "aa");
    EXPECT_EQ(hello.wsToken, "tok");
    EXPECT_EQ(hello.machineID, "MID-1");
    // The descriptor combines machine, OS name, device name, and the build's version and build
    // number.
    EXPECT_EQ(hello.device, (DeviceDescriptor{"aarch64", "Debian GNU/Linux 12", "study", "2.4.0", "118"}));
    EXPECT_EQ(hello.capture, CaptureSettings::defaults);
    // Only the advice model is sent in settings, here at its default vesko.
    EXPECT_EQ(hello.settings, (GatewaySettings{{"advice_model", "vesko"}}));

    CaptureSettings chosen;
    chosen.fps = 15;
    // capture is read at each call, so a changed fps shows in the next hello.
    model->capture = chosen;
    EXPECT_EQ(model->helloContext(boost::urls::url_view("ws://h/ws/stream"), "tok").capture.fps, 15);
}

TEST_F(AppModelTest, LocalFramesGiveWayToGatewayFrames) {
    // Signed out, so the local frame is the sign-in prompt.
    storedToken = "";
    makeModel();
    Access::updateLocalHUD(*model);
    ASSERT_EQ(overlay->shown.size(), 1u);
    EXPECT_EQ(overlay->shown.back().text, "请先登录");
    EXPECT_EQ(overlay->shown.back(), *model->hud);

    // Once gateway frames are accepted, local updates stop reaching the overlay and the count
    // stays at one.
    Access::acceptServerHUD(*model) = true;
    Access::updateLocalHUD(*model);
    EXPECT_EQ(overlay->shown.size(), 1u);
}

TEST_F(AppModelTest, StaleGatewayFramesAreCountedOnTheActiveClientAndDropped) {
    defaults->set("tabloom.platform", "wpk");
    makeModel();
    HUDEvent event;
    event.state = "thinking";
    event.gen = 5;
    // Before acceptServerHUD is set, gateway events are ignored outright.
    Access::applyServerHUD(*model, event);
    EXPECT_TRUE(overlay->shown.empty()) << "shown while gateway frames are not accepted";

    Access::acceptServerHUD(*model) = true;
    Access::hudGen(*model) = 5;
    // Generations 5, 4 and 5 are applied against hudGen 5: the two 5s are shown, while the 4 is
    // older and only counted as stale, which gives two frames and one stale count.
    for (std::int64_t gen : {5, 4, 5}) {
        event.gen = gen;
        event.text = "gen " + std::to_string(gen);
        Access::applyServerHUD(*model, event);
    }
    scheduler.runUntilIdle();
    ASSERT_EQ(overlay->shown.size(), 2u);
    // The frame records its source as server generation 5.
    EXPECT_EQ(overlay->shown[0].source, (HUDFrame::Source{HUDFrame::Source::server{5}}));
    EXPECT_EQ(overlay->shown[1].text, "gen 5");
    EXPECT_EQ(overlay->shown[1].state, PipState::thinking);
    // The stale count lands on the stream uplink because the session is not ddz.
    EXPECT_EQ(model->uplink->statsSnapshot().staleHUD, 1);
    EXPECT_EQ(model->ddzUplink->statsSnapshot().staleHUD, 0);

    // A ddz session moves stale counting to the ddz uplink; generation 1 is stale and leaves
    // hudGen at 5.
    Access::sessionIsDdz(*model) = true;
    event.gen = 1;
    Access::applyServerHUD(*model, event);
    scheduler.runUntilIdle();
    EXPECT_EQ(model->ddzUplink->statsSnapshot().staleHUD, 1);
    EXPECT_EQ(Access::hudGen(*model), 5);
}

TEST_F(AppModelTest, AnUnknownGatewayStateIsShownIdleWithAWarning) {
    makeModel();
    Access::acceptServerHUD(*model) = true;
    HUDEvent event;
    event.state = "Blocked";
    Access::applyServerHUD(*model, event);
    ASSERT_EQ(overlay->shown.size(), 1u);
    EXPECT_EQ(overlay->shown[0].state, PipState::idle);
    EXPECT_EQ(logLines(), (Strings{"[app/WRN] 未知 HUD state=Blocked(按 idle 配色)"}));
}

TEST_F(AppModelTest, StatisticsTickAnnouncesEveryValueEverySecond) {
    // An app-group store is supplied so the extension heartbeat can be read; its status is stamped
    // three seconds before the scheduler clock.
    appGroup = std::make_shared<plat::Defaults>(dir.path() / "group.json");
    appGroup->set("ext.status", plat::Defaults::Dictionary{{"at_ms", scheduler.clock().wallMs() - 3000},
                                                           {"event", "started"},
                                                           {"connected", true}});
    makeModel();
    int statsHeard = 0;
    int loopbackHeard = 0;
    std::vector<std::optional<ExtensionHeartbeat>> heartbeats;
    auto t1 = model->uplinkStats.observe([&](const UplinkStats&) { ++statsHeard; });
    auto t2 = model->loopback.observe([&](const FrameReceiver::Counters&) { ++loopbackHeard; });
    auto t3 = model->extensionHeartbeat.observe(
        [&](const std::optional<ExtensionHeartbeat>& heartbeat) { heartbeats.push_back(heartbeat); });

    // Three ticks: two with the status present and one after the app group is dropped. Each tick
    // publishes every value, even unchanged ones, so each observer hears three times.
    Access::refreshStats(*model);
    Access::refreshStats(*model);
    appGroup = nullptr;
    Access::refreshStats(*model);
    scheduler.runUntilIdle();

    EXPECT_EQ(statsHeard, 3);
    EXPECT_EQ(loopbackHeard, 3);
    ASSERT_EQ(heartbeats.size(), 3u);
    ASSERT_TRUE(heartbeats[0]);
    EXPECT_EQ(heartbeats[0]->ageSec, 3);
    EXPECT_EQ(heartbeats[0]->event, "started");
    EXPECT_TRUE(heartbeats[0]->connected);
    // Age is still 3 on the second tick because the scheduler clock did not move.
    EXPECT_EQ(heartbeats[1], heartbeats[0]);
    // Without an app group the heartbeat is published as nullopt rather than skipped.
    EXPECT_EQ(heartbeats[2], std::nullopt);
}

}  // namespace
}  // namespace tabloom
