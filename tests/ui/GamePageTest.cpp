/*
 * Tests the parts of a game page. gameCards picks the cards from the platform, the game's open
 * flag, the window state, the guide done flags, the build environment and the advice text.
 * controlCardTexts gives the step texts, and tableSetupContent and pipGuideContent give fixed
 * content. GamePage combines these over a fixture model, a BroadcastStarter and the fixture's
 * overlay. GamePage tests set model fields, read snapshots and drive actions through perform.
 */
#include <gtest/gtest.h>

#include "session/ModelFixture.h"
#include "ui/ViewStateAccess.h"
#include "ui/common/BroadcastStarter.h"
#include "ui/default/ControlCard.h"
#include "ui/default/GameCards.h"
#include "ui/default/GamePage.h"
#include "ui/default/PipGuideContent.h"
#include "ui/default/TableSetupCard.h"

namespace tabloom {
namespace {

using test::flag;
using test::list;
using test::Strings;
using test::text;

Strings names(const std::vector<GameCard>& cards) {
    Strings out;
    for (GameCard card : cards) out.push_back(gameCardName(card));
    return out;
}

TEST(GameCardsTest, TheCardSetFollowsThePlatformFamilyTheWindowAndTheBuild) {
    struct Case {
        std::string platform;
        bool pipActive;
        PipGuideFlags done;
        std::string environment;
        std::string advice;
        Strings cards;
        std::string guide;
    };
    const PipGuideFlags none{};
    // Guide cards show only while the window is active and that family's done flag is unset; the
    // flag order is block, strip, ddz, majsoul. "rawAdvice" needs the "test" environment and
    // non-empty advice, and never appears for "majsoul" here. Only "wpk", "aa" and unknown keys
    // get tableSetup and adviceModel, and only "hh" and "ypk" get pineapple.
    const Case cases[] = {
        {"aa", true, none, "test", "跟注",
         {"banners", "platform", "tableSetup", "control", "guide", "adviceModel", "squid", "logReport", "rawAdvice"},
         "pipGuideCard"},
        {"wpk", false, none, "test", "",
         {"banners", "platform", "tableSetup", "control", "adviceModel", "squid", "logReport"}, ""},
        {"wpk", true, {true, false, false, false}, "production", "跟注",
         {"banners", "platform", "tableSetup", "control", "adviceModel", "squid", "logReport"}, ""},
        {"hh", true, none, "test", "跟注", {"banners", "platform", "control", "guide", "pineapple", "logReport", "rawAdvice"},
         "pipStripGuideCard"},
        {"ypk", true, {false, true, false, false}, "test", "", {"banners", "platform", "control", "pineapple", "logReport"},
         ""},
        {"jj", true, {true, true, false, true}, "test", "叫地主", {"banners", "platform", "control", "guide", "logReport", "rawAdvice"},
         "pipDdzGuideCard"},
        {"majsoul", true, {true, true, true, false}, "test", "打 5 万", {"banners", "platform", "control", "guide", "logReport"},
         "pipMajsoulGuideCard"},
        {"majsoul", true, {false, false, false, true}, "test", "", {"banners", "platform", "control", "logReport"}, ""},
        // An unknown key counts as hold'em, but the Squid card wants the key itself.
        {"WPK", false, none, "test", "", {"banners", "platform", "tableSetup", "control", "adviceModel", "logReport"}, ""},
    };
    for (const Case& c : cases) {
        // The second field marks the game as open. The closed case below sets it to false.
        const GameCardInput input{c.platform, true, c.pipActive, c.done, c.environment, c.advice};
        EXPECT_EQ(names(gameCards(input)), c.cards) << c.platform << " " << c.environment;
        const auto guide = pipGuideCardFor(input);
        EXPECT_EQ(guide ? pipGuideCardName(*guide) : "", c.guide) << c.platform;
    }
    GameCardInput closed{"wpk", false, false, {}, "test", ""};
    // tableSetup at index 1 shows the platform card was dropped, with the banners still first.
    EXPECT_EQ(names(gameCards(closed)).at(1), "tableSetup") << "no platform card for a game that is not open";
}

TEST(ControlCardTest, StepTextsFollowRecordingTheWindowAndThePlatform) {
    struct Case {
        ControlCardInput input;
        std::string recordTitle, recordDetail, recordLabel, switchTitle, switchDetail;
        bool majsoulStatus;
        std::string overlayTitle, overlayLabel;
    };
    // Record texts follow the second field (recording) and overlay texts follow the third
    // (window). The fourth is inserted into the record detail, so an empty name leaves empty
    // brackets. Only "majsoul" shows its status line, and its switch detail uses a full-width
    // comma.
    const Case cases[] = {
        {{"wpk", false, false, "码上 Tabloom"}, "开始录屏", "点按钮 → 选「码上 Tabloom」→ 开始直播", "开始", "切到 WePoker",
         "本 App 在后台继续上传画面,建议显示在悬浮窗", false, "悬浮窗未开启", "开启"},
        {{"jj", true, true, ""}, "停止录屏", "在弹出的系统窗口里点「停止直播」", "停止", "切到 JJ 斗地主",
         "本 App 在后台继续上传画面,建议显示在悬浮窗", false, "悬浮窗已开启", "关闭"},
        {{"majsoul", false, true, ""}, "开始录屏", "点按钮 → 选「」→ 开始直播", "开始", "切到 雀魂",
         "本 App 在后台继续上传画面，建议显示在悬浮窗", true, "悬浮窗已开启", "关闭"},
        {{"hh", true, false, "T"}, "停止录屏", "在弹出的系统窗口里点「停止直播」", "停止", "切到 HH 菠萝",
         "本 App 在后台继续上传画面,建议显示在悬浮窗", false, "悬浮窗未开启", "开启"},
    };
    for (const Case& c : cases) {
        const ControlCardTexts texts = controlCardTexts(c.input);
        EXPECT_EQ(texts.recordTitle, c.recordTitle) << c.input.platform;
        EXPECT_EQ(texts.recordDetail, c.recordDetail) << c.input.platform;
        EXPECT_EQ(texts.recordLabel, c.recordLabel) << c.input.platform;
        EXPECT_EQ(texts.switchTitle, c.switchTitle) << c.input.platform;
        EXPECT_EQ(texts.switchDetail, c.switchDetail) << c.input.platform;
        EXPECT_EQ(texts.showsMajsoulStatus, c.majsoulStatus) << c.input.platform;
        EXPECT_EQ(texts.overlayTitle, c.overlayTitle) << c.input.platform;
        EXPECT_EQ(texts.overlayLabel, c.overlayLabel) << c.input.platform;
    }
}

TEST(TableSetupCardTest, AaPokerOnlyForExactlyAaElseWePoker) {
    const auto aa = tableSetupContent("aa");
    EXPECT_EQ(aa.intro, "请按示例完成 AaPoker 牌桌设置。");
    ASSERT_EQ(aa.requirements.size(), 2u);
    EXPECT_EQ(aa.requirements[1].first, "桌布设置");
    EXPECT_EQ(aa.wrong.picture, "AATableSettingsDefault");
    EXPECT_EQ(aa.right.picture, "AATableSettingsExample");
    // "AA", an empty key and "wpk" all fall to the default content, which has three requirements.
    for (const std::string platform : {"wpk", "AA", ""}) {
        const auto wpk = tableSetupContent(platform);
        EXPECT_EQ(wpk.exampleTitle, "WePoker 牌桌设置示例") << platform;
        ASSERT_EQ(wpk.requirements.size(), 3u);
        EXPECT_EQ(wpk.requirements[0], (std::pair<std::string, std::string>{"记分牌显示单位", "选择「常规数字」"}));
        EXPECT_EQ(wpk.wrong.picture, "TableSettingsDefault");
        EXPECT_EQ(wpk.right.picture, "TableSettingsExample");
    }
}

TEST(PipGuideContentTest, EveryGuideEndsInItsDoneStepAndOnlyTheStripHasNoPinch) {
    for (PipGuideCard card : {PipGuideCard::block, PipGuideCard::strip, PipGuideCard::ddz, PipGuideCard::majsoul}) {
        const auto content = pipGuideContent(card);
        ASSERT_FALSE(content.steps.empty());
        EXPECT_FALSE(content.steps.back().pinch) << pipGuideCardName(card);
        const bool strip = card == PipGuideCard::strip;
        // The strip guide has one step and the others have two. For the others, only the first
        // step asks for a pinch.
        EXPECT_EQ(content.steps.size(), strip ? 1u : 2u);
        EXPECT_EQ(content.steps.front().pinch, !strip);
        EXPECT_EQ(content.footer, strip ? "位置系统会记住，只需要做一次" : "大小和位置系统都会记住，只需要做一次");
    }
    EXPECT_EQ(pipGuideContent(PipGuideCard::majsoul).title, "第一次用：把悬浮窗捏到最小，放到右上角");
}

class GamePageTest : public ::testing::Test {
protected:
    // GameCatalog::openPlatformKeys() is shared state across tests, so the fixture assigns it
    // again before every test.
    GamePageTest() : model(fixture.makeModel()) {
        fixture.scheduler.runUntilIdle();
        GameCatalog::openPlatformKeys() = {"wpk", "aa", "ypk", "hh", "jj", "majsoul"};
        model->platform = "wpk";
    }
    // Each call builds a new page for the given game id and environment. The last dependency is
    // the name the record step tells the user to pick.
    std::shared_ptr<GamePage> page(const std::string& gameID = "holdem", const std::string& environment = "test") {
        return std::make_shared<GamePage>(
            GamePage::Dependencies{model, starter, fixture.overlay, gameID, environment, "码上 Tabloom"});
    }
    test::ModelFixture fixture;
    std::shared_ptr<AppModel> model;
    std::shared_ptr<BroadcastStarter> starter = std::make_shared<BroadcastStarter>();
};

TEST_F(GamePageTest, RecordRaisesTheHomeStarterAndTheOverlayToggleFollowsTheWindow) {
    auto game = page();
    game->perform("record", {});
    game->perform("record", {});
    // The page does not track recording state: each tap raises the shared starter's counter.
    EXPECT_EQ(starter->trigger(), 2) << "one start and one stop request";

    fixture.overlay->active = false;
    // toggleOverlay reads fixture.overlay->active, not the model, and asks for the opposite
    // through wish. The label shown still follows model->pipActive.
    game->perform("toggleOverlay", {});
    EXPECT_TRUE(fixture.overlay->wish);
    EXPECT_EQ(text(game->snapshot(), "overlayLabel"), "开启") << "the label waits for the model";
    model->pipActive = true;
    EXPECT_EQ(text(game->snapshot(), "overlayLabel"), "关闭");

    // The window's own state decides, even when the model still says otherwise.
    fixture.overlay->active = true;
    model->pipActive = false;
    game->perform("toggleOverlay", {});
    EXPECT_FALSE(fixture.overlay->wish);
}

TEST_F(GamePageTest, PageFollowsTheModelAndItsOwnSheetFlag) {
    auto game = page("pineapple");
    int changes = 0;
    game->setOnChange([&] { ++changes; });
    // The change callback fires only after the scheduler is drained, which is why the model change
    // is followed by a run.
    model->platform = "hh";
    fixture.scheduler.runUntilIdle();
    EXPECT_GT(changes, 0);
    ViewState state = game->snapshot();
    EXPECT_EQ(text(state, "title"), "大菠萝");
    EXPECT_EQ(list(state, "cards"), (Strings{"banners", "platform", "control", "pineapple", "logReport"}));

    model->advice = "跟注\n加注 3BB";
    model->adviceTransport = "demo";
    state = game->snapshot();
    EXPECT_EQ(list(state, "cards").back(), "rawAdvice");
    EXPECT_EQ(text(state, "advice"), "跟注\n加注 3BB");

    // Snapshots follow the model's platform even though the page was built for "pineapple".
    model->platform = "majsoul";
    state = game->snapshot();
    EXPECT_TRUE(flag(state, "showMajsoulStatus"));
    // The floating window's name ends a line whole.
    EXPECT_EQ(text(state, "majsoulStatus"), "开\u2060始录屏后切到 雀魂，建议显示在悬\u2060浮\u2060窗");
    EXPECT_EQ(text(state, "switchDetail"), "本 App 在后台继续上传画面，建议显示在悬\u2060浮\u2060窗");
    EXPECT_NE(list(state, "cards").back(), "rawAdvice");

    // exampleShown is the page's own flag. Only the show and hide actions change it.
    EXPECT_FALSE(flag(state, "exampleShown"));
    game->perform("showExample", {});
    EXPECT_TRUE(flag(game->snapshot(), "exampleShown"));
    game->perform("hideExample", {});
    EXPECT_FALSE(flag(game->snapshot(), "exampleShown"));

    EXPECT_EQ(text(page("chess")->snapshot(), "title"), "") << "a game that is not open has no title";
    // With the model on "majsoul", the second card is "control", so a game that is not open gets
    // no platform card.
    EXPECT_EQ(list(page("chess")->snapshot(), "cards").at(1), "control");
}

TEST_F(GamePageTest, GuideFollowsTheWindowAndFinishingHidesOnlyItsFamily) {
    auto game = page();
    model->pipActive = true;
    ViewState state = game->snapshot();
    // Hold'em on "wpk" with the window open shows the block guide: a pinch step, then the done
    // step.
    EXPECT_EQ(text(state, "guideCard"), "pipGuideCard");
    EXPECT_EQ(list(state, "guideStepTrailing"), (Strings{"pinch", "done"}));
    EXPECT_FALSE(flag(state, "pipMinimized"));
    model->pipMinimized = true;
    EXPECT_TRUE(flag(game->snapshot(), "pipMinimized"));
    model->pipMinimized = false;

    // Finished before the pinch step is ticked, all the same.
    game->perform("finishGuide", {});
    // Only the block family's flag is set, so the strip guide stays available for its platforms.
    EXPECT_TRUE(*model->pipGuideDone);
    EXPECT_FALSE(*model->pipStripGuideDone);
    EXPECT_EQ(text(game->snapshot(), "guideCard"), "");

    model->platform = "ypk";
    // "ypk" belongs to the strip family, whose flag is still unset, so that guide appears.
    EXPECT_EQ(text(game->snapshot(), "guideCard"), "pipStripGuideCard");
    EXPECT_EQ(list(game->snapshot(), "guideStepTrailing"), (Strings{"done"}));
    model->pipActive = false;
    EXPECT_EQ(text(game->snapshot(), "guideCard"), "") << "closing the window hides the card";
    game->perform("finishGuide", {});
    EXPECT_FALSE(*model->pipStripGuideDone) << "no card, nothing to finish";
}

}  // namespace
}  // namespace tabloom
