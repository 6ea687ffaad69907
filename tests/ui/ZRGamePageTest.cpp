/*
 * Exercises the per-game page's snapshot: which cards show for each platform, the title, the guide
 * card, the recording and window texts, the connection tag, the delayed scroll and the example
 * sheet. Each test sets fields on the fixture's model before it builds a page or before it takes a
 * snapshot, then reads keys from the snapshot. The page reads the model when snapshot() is called,
 * so one page can be reused across model changes. A separate test covers the display-profile
 * example chosen per platform.
 */
#include <gtest/gtest.h>

#include "session/ModelFixture.h"
#include "ui/ViewStateAccess.h"
#include "ui/zr/ZRDisplayProfileExample.h"
#include "ui/zr/ZRGamePage.h"

namespace tabloom {
namespace {

using test::flag;
using test::list;
using test::text;

class ZRGamePageTest : public ::testing::Test {
protected:
    // Every platform in the cases below is opened first, and queued start-up work is drained so it
    // cannot overwrite fields a test sets later.
    ZRGamePageTest() : model(fixture.makeModel()) {
        GameCatalog::openPlatformKeys() = {"wpk", "aa", "ypk", "hh", "jj", "majsoul"};
        fixture.scheduler.runUntilIdle();
    }
    // Builds a fresh page for one game. The overlay callback only counts calls, so a test can
    // check that an action reached it without any real window.
    std::unique_ptr<ZRGamePage> makePage(const std::string& gameID, std::optional<std::string> target = std::nullopt) {
        ZRGamePage::Dependencies deps;
        deps.model = model;
        deps.gameID = gameID;
        deps.scrollTarget = std::move(target);
        deps.mainQueue = fixture.main;
        deps.toggleOverlay = [this] { ++toggles; };
        return std::make_unique<ZRGamePage>(std::move(deps));
    }

    test::ModelFixture fixture;
    std::shared_ptr<AppModel> model;
    int toggles = 0;
};

TEST_F(ZRGamePageTest, CardsFollowThePlatformClass) {
    struct Case {
        std::string platform;
        bool setup, advice, pineapple, squid;
        std::size_t requirements;
    };
    // Cards follow the platform class. "wpk" and "aa" get setup, advice and squid. "ypk" and "hh"
    // get only pineapple. "jj" and "majsoul" get setup and advice without squid. Only "aa" lists
    // two requirements; the rest list three.
    const Case cases[] = {
        {"wpk", true, true, false, true, 3},   {"aa", true, true, false, true, 2},
        {"ypk", false, false, true, false, 3}, {"hh", false, false, true, false, 3},
        {"jj", true, true, false, false, 3},   {"majsoul", true, true, false, false, 3},
    };
    for (const auto& c : cases) {
        model->platform = c.platform;
        // A new page is built for each case, so no state carries over from the previous platform.
        const ViewState state = makePage("holdem")->snapshot();
        EXPECT_EQ(flag(state, "showSetup"), c.setup) << c.platform;
        EXPECT_EQ(flag(state, "showAdviceModel"), c.advice) << c.platform;
        EXPECT_EQ(flag(state, "showPineapple"), c.pineapple) << c.platform;
        EXPECT_EQ(flag(state, "showSquid"), c.squid) << c.platform;
        EXPECT_EQ(list(state, "requirementTitles").size(), c.requirements) << c.platform;
        // The tag is built from the catalog's own platform title, so the expected value does not
        // hard-code a title.
        EXPECT_EQ(text(state, "setupTag"), "当前设置要求 · " + GameCatalog::platformTitle(c.platform));
    }
}

TEST_F(ZRGamePageTest, AGameThatIsNotOpenHasNoTitle) {
    // Only "wpk" is open here. Holdem has a title under that set; pineapple, which is not open,
    // gets an empty title and gameOpen false.
    GameCatalog::openPlatformKeys() = {"wpk"};
    EXPECT_EQ(text(makePage("holdem")->snapshot(), "title"), GameCatalog::openGameById("holdem", {"wpk"})->title);
    const ViewState closed = makePage("pineapple")->snapshot();
    EXPECT_EQ(text(closed, "title"), "");
    EXPECT_FALSE(flag(closed, "gameOpen"));
}

TEST_F(ZRGamePageTest, GuideCardNeedsTheWindowUpAndItsGuideNotDone) {
    struct Case {
        std::string platform;
        bool pip, blockDone, stripDone;
        std::string guide;
    };
    // A guide shows only while the window is up and its own guide is not done. "wpk" and "jj" use
    // the block guide, and "ypk" and "hh" use the strip guide. The other guide's done flag is
    // ignored: the second case leaves "block" although the strip guide is done.
    const Case cases[] = {
        {"wpk", false, false, false, ""},      {"wpk", true, false, true, "block"},
        {"wpk", true, true, false, ""},        {"jj", true, false, false, "block"},
        {"ypk", true, false, false, "strip"},  {"hh", true, true, true, ""},
        {"ypk", false, false, false, ""},
    };
    for (const auto& c : cases) {
        model->platform = c.platform;
        model->pipActive = c.pip;
        model->pipGuideDone = c.blockDone;
        model->pipStripGuideDone = c.stripDone;
        EXPECT_EQ(text(makePage("holdem")->snapshot(), "guide"), c.guide) << c.platform << " pip " << c.pip;
    }
}

TEST_F(ZRGamePageTest, ControlCardAndBarFollowRecordingAndTheWindow) {
    model->platform = "wpk";
    auto page = makePage("holdem");
    const std::string title = GameCatalog::platformTitle("wpk");
    // Idle state: not recording, window off. The window button offers to open it with the info
    // tone.
    ViewState idle = page->snapshot();
    EXPECT_EQ(text(idle, "step1Title"), "开始系统录屏");
    EXPECT_EQ(text(idle, "step1Tag"), "未录屏");
    EXPECT_EQ(text(idle, "summaryLine"), title + " · 未录屏");
    EXPECT_EQ(text(idle, "actionText"), "开始录屏");
    EXPECT_EQ(text(idle, "pipButtonText"), "开启");
    EXPECT_EQ(text(idle, "pipButtonTone"), "info");
    EXPECT_EQ(text(idle, "step2Title"), "切到 " + title);
    // The floating window's name ends a line whole.
    EXPECT_EQ(text(idle, "step2Hint"), "本 App 在后台继续上传画面，建议显示在悬\u2060浮\u2060窗");

    // Recording and an active window switch every step-1 and action text at once. The window
    // button then offers to close it and loses its tone.
    model->broadcasting = true;
    model->pipActive = true;
    const ViewState live = page->snapshot();
    EXPECT_EQ(text(live, "step1Title"), "系统录屏已开启");
    EXPECT_EQ(text(live, "step1Tag"), "录屏中");
    EXPECT_EQ(text(live, "step1TagTone"), "success");
    EXPECT_EQ(text(live, "summaryLine"), title + " · 录屏中");
    EXPECT_EQ(text(live, "actionText"), "停止录屏");
    EXPECT_EQ(text(live, "actionSymbol"), "stop.circle");
    EXPECT_EQ(text(live, "pipButtonLabel"), "关闭悬浮窗");
    EXPECT_EQ(text(live, "pipButtonTone"), "");

    // The page forwards this action to the injected callback, which the fixture counts.
    page->perform("toggleOverlay", {});
    EXPECT_EQ(toggles, 1);
}

TEST_F(ZRGamePageTest, TheConnectionTagPutsTheBindingAheadOfTheUplink) {
    struct Case {
        const char* name;
        std::optional<std::string> binding;
        std::string bindingError;
        UplinkState::Case uplink;
        std::string text, tone;
    };
    // The binding takes priority over the uplink. A pending binding shows even while streaming. A
    // binding error with no pending binding shows failure even while connecting. Only when neither
    // is set does the uplink state decide the tag.
    const Case cases[] = {
        {"binding while streaming", "wpk", "", UplinkState::streaming{}, "正在绑定设备", "info"},
        {"binding failed while connecting", std::nullopt, "网络错误", UplinkState::connecting{1}, "设备绑定失败", "error"},
        {"no binding: the uplink", std::nullopt, "", UplinkState::failed{"超时"}, "连接失败", "error"},
    };
    model->broadcasting = true;
    auto page = makePage("holdem");
    for (const Case& c : cases) {
        // The test accessor writes the model's binding fields directly, so no real binding request
        // runs.
        AppModelTestAccess::bindingPlatform(*model) = c.binding;
        AppModelTestAccess::bindingError(*model) = c.bindingError;
        model->uplinkState = UplinkState{c.uplink};
        const ViewState state = page->snapshot();
        EXPECT_EQ(text(state, "connectionText"), c.text) << c.name;
        EXPECT_EQ(text(state, "connectionTone"), c.tone) << c.name;
    }
}

TEST_F(ZRGamePageTest, TheRecordingHintNamesTheDisplayNameEvenWhenEmpty) {
    const ViewState state = makePage("holdem")->snapshot();
    // The fixture's display name is empty here, so the guillemets stay empty instead of the hint
    // being dropped.
    EXPECT_EQ(text(state, "step1Hint"), "点底部「开\u2060始录屏」→ 选「」→ 开\u2060始直\u2060播");
}

TEST_F(ZRGamePageTest, ScrollsToItsTargetOnceAfterTheDelay) {
    // Only a page built with a scroll target schedules a scroll after it appears.
    auto page = makePage("holdem", "feedback");
    page->perform("appeared", {});
    // Stopping 0.01 s short of the delay and then moving 0.02 s past it brackets the moment the
    // scroll fires. The serial goes from 0 to 1 exactly once.
    fixture.scheduler.advance(ZRGamePage::scrollDelaySeconds - 0.01);
    EXPECT_EQ(std::get<std::int64_t>(page->snapshot().at("scrollSerial")), 0);
    fixture.scheduler.advance(0.02);
    const ViewState state = page->snapshot();
    EXPECT_EQ(std::get<std::int64_t>(state.at("scrollSerial")), 1);
    EXPECT_EQ(text(state, "scrollRequest"), "feedback");

    // Without a target, even a full second after appearing produces no scroll request.
    auto untargeted = makePage("holdem");
    untargeted->perform("appeared", {});
    fixture.scheduler.advance(1);
    EXPECT_EQ(std::get<std::int64_t>(untargeted->snapshot().at("scrollSerial")), 0);
}

TEST_F(ZRGamePageTest, ExampleSheetFlagAndGuideFinish) {
    model->platform = "wpk";
    model->pipActive = true;
    auto page = makePage("holdem");
    // The example sheet flag is plain page state, toggled by the two actions.
    page->perform("showExample", {});
    EXPECT_TRUE(flag(page->snapshot(), "showExample"));
    page->perform("dismissExample", {});
    EXPECT_FALSE(flag(page->snapshot(), "showExample"));
    // With "wpk" and the window up, the block guide would show. Finishing the guide clears it.
    page->perform("finishGuide", {});
    EXPECT_EQ(text(page->snapshot(), "guide"), "");
}

TEST(ZRDisplayProfileExample, AaPokerHasItsOwnVariantEveryOtherKeyWePoker) {
    // Every key other than "aa" falls back to one variant, including an empty key and "ypk". That
    // variant has a default image on the left marked not ok and an example on the right marked ok.
    for (const std::string platform : {"wpk", "jj", "majsoul", "", "ypk"}) {
        const auto example = zrDisplayProfileExample(platform);
        EXPECT_EQ(example.title, "WePoker 牌桌设置示例") << platform;
        EXPECT_EQ(example.left.image, "TableSettingsDefault");
        EXPECT_EQ(example.right.image, "TableSettingsExample");
        EXPECT_FALSE(example.left.ok);
        EXPECT_TRUE(example.right.ok);
    }
    const auto aa = zrDisplayProfileExample("aa");
    EXPECT_EQ(aa.title, "AaPoker 牌桌设置示例");
    EXPECT_EQ(aa.left.image, "AATableSettingsDefault");
    EXPECT_EQ(aa.right.image, "AATableSettingsExample");
    // Only the "aa" variant's instructions are checked, for a single phrase rather than the whole
    // text.
    EXPECT_NE(aa.instructions.find("改一处"), std::string::npos);
}

}  // namespace
}  // namespace tabloom
