/*
 * Covers three ZR settings cards. Each one pairs free functions, which compute statuses, labels
 * and notes from an input struct, with a card page that snapshots that input and reports taps
 * through callbacks given at construction. update() hands the page a new input, and its next
 * snapshot reflects it.
 */
#include <gtest/gtest.h>

#include "ui/zr/ZRAdviceModelCard.h"
#include "ui/zr/ZRPineappleSettingsCard.h"
#include "ui/zr/ZRPlatformCard.h"
#include "ui/ViewStateAccess.h"

namespace tabloom {
namespace {

using test::Strings;
using test::list;
using test::text;

// Two platforms, with "wpk" current. canChangePlatform keeps its default.
ZRPlatformCardInput twoPlatforms() {
    ZRPlatformCardInput input;
    input.platforms = {{"wpk", "鱼扑克"}, {"aa", "AA扑克"}};
    input.platform = "wpk";
    return input;
}

// On the current row, pending binding outranks failed binding, which outranks in use. Other rows
// ignore the binding flags and are locked or switchable.
TEST(ZRPlatformCard, StatusTakesTheFirstRuleThatMatches) {
    struct Case {
        bool on, rowLocked, bindingPending, bindingFailed;
        ZRPlatformStatus status;
    };
    const Case cases[] = {
        {true, false, true, true, ZRPlatformStatus::binding},
        {true, false, false, true, ZRPlatformStatus::bindingFailed},
        {true, false, false, false, ZRPlatformStatus::inUse},
        // Binding state shows only on the current row.
        {false, true, true, true, ZRPlatformStatus::locked},
        {false, false, true, true, ZRPlatformStatus::switchable},
        {false, false, false, false, ZRPlatformStatus::switchable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zrPlatformStatus(c.on, c.rowLocked, c.bindingPending, c.bindingFailed), c.status)
            << c.on << c.rowLocked << c.bindingPending << c.bindingFailed;
}

// A ban on changing locks only the other row. A running login changes the note, but the locked
// row's label keeps its recording wording.
TEST(ZRPlatformCard, TheCurrentRowIsNeverLockedAndLockedRowsSayWhy) {
    ZRPlatformCardInput input = twoPlatforms();
    input.canChangePlatform = false;
    const auto rows = zrPlatformRows(input);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].locked);
    EXPECT_EQ(rows[0].status, ZRPlatformStatus::inUse);
    EXPECT_EQ(rows[0].accessibilityLabel, "游戏平台 鱼扑克，使用中");
    EXPECT_TRUE(rows[1].locked);
    EXPECT_EQ(rows[1].status, ZRPlatformStatus::locked);
    EXPECT_EQ(rows[1].accessibilityLabel, "游戏平台 AA扑克，录屏中不能切换");
    EXPECT_EQ(LineBreaks::plain(zrPlatformLockNote(input)), "录屏识别进行中，暂不能切换平台。请先停止系统录屏。");

    input.loginBusy = true;
    EXPECT_EQ(LineBreaks::plain(zrPlatformLockNote(input)), "登录请求进行中，请稍后切换平台。");
    EXPECT_EQ(zrPlatformRows(input)[1].accessibilityLabel, "游戏平台 AA扑克，录屏中不能切换");

    // Once changes are allowed, the note is empty and the other row can be switched.
    input.canChangePlatform = true;
    EXPECT_EQ(LineBreaks::plain(zrPlatformLockNote(input)), "");
    EXPECT_EQ(zrPlatformRows(input)[1].status, ZRPlatformStatus::switchable);
}

// The mark keeps a combining accent with its letter and an emoji with its skin-tone modifier. An
// empty name gives an empty mark.
TEST(ZRPlatformCard, MarkIsTheFirstCharacterAsTheUserSeesIt) {
    ZRPlatformCardInput input;
    input.platforms = {{"wpk", "鱼扑克"}, {"a", "e\xCC\x81tude"}, {"b", "👍🏽牌"}, {"c", ""}, {"d", "AA"}};
    const auto rows = zrPlatformRows(input);
    EXPECT_EQ(rows[0].mark, "鱼");
    EXPECT_EQ(rows[1].mark, "e\xCC\x81");
    EXPECT_EQ(rows[2].mark, "👍🏽");
    EXPECT_EQ(rows[3].mark, "");
    EXPECT_EQ(rows[4].mark, "A");
}

// The subtitle wording depends on how many platforms there are.
TEST(ZRPlatformCard, SubtitleBannerAndTapOnTheCurrentRow) {
    EXPECT_EQ(LineBreaks::plain(zrPlatformSubtitle(1)), "你要识别的牌局 App。");
    EXPECT_EQ(LineBreaks::plain(zrPlatformSubtitle(3)), "选择你要识别的牌局 App。三个平台共用当前账号，切换不用重新登录。");

    std::vector<std::string> switched;
    ZRPlatformCardPage page(twoPlatforms(), [&](const std::string& key) { switched.push_back(key); });
    EXPECT_EQ(text(page.snapshot(), "bindingErrorTitle"), "");
    EXPECT_EQ(text(page.snapshot(), "inUseSymbol"), "checkmark");
    EXPECT_EQ(list(page.snapshot(), "rowStatuses"), (Strings{"inUse", "switch"}));

    // The card adds no test of its own: the session ignores the current key.
    page.perform("switch", {std::string("wpk")});
    EXPECT_EQ(switched, Strings{"wpk"});

    // The binding error reaches the title with a fixed prefix and turns the current row's status
    // into bindingFailed.
    ZRPlatformCardInput failed = twoPlatforms();
    failed.bindingError = "设备数已满";
    page.update(failed);
    EXPECT_EQ(text(page.snapshot(), "bindingErrorTitle"), "设备绑定失败：设备数已满");
    EXPECT_EQ(list(page.snapshot(), "rowStatuses"), (Strings{"bindingFailed", "switch"}));
}

// The first field is the selected model and the second the one in effect. When they match there is
// one tag; when they differ a pending tag and note are added, and the selected option's label says
// it takes effect next hand.
TEST(ZRAdviceModelCard, TagsAndLabelsWhileAChangeIsPending) {
    const ZRAdviceModelInput settled{AdviceModelSetting::vesko, AdviceModelSetting::vesko};
    EXPECT_EQ(zrAdviceModelTags(settled), (std::vector<ZRStatusTag>{{"当前生效：普通档", ZRTone::success, "bolt"}}));
    EXPECT_EQ(zrAdviceModelPendingNote(settled), "");
    EXPECT_EQ(zrAdviceModelOptionLabel(AdviceModelSetting::vesko, settled), "AI 档位 普通，响应更快，适合日常对局，已选择");
    EXPECT_EQ(zrAdviceModelOptionLabel(AdviceModelSetting::veskox, settled), "AI 档位 强力，思考能力更强，需要更长思考时间");

    const ZRAdviceModelInput pending{AdviceModelSetting::veskox, AdviceModelSetting::vesko};
    EXPECT_EQ(zrAdviceModelTags(pending),
              (std::vector<ZRStatusTag>{{"当前生效：普通档", ZRTone::success, "bolt"},
                                        {"已选：强力档 · 下一手生效", ZRTone::warning, "clock"}}));
    EXPECT_EQ(zrAdviceModelPendingNote(pending), "本手继续使用普通档");
    EXPECT_EQ(zrAdviceModelOptionLabel(AdviceModelSetting::veskox, pending),
              "AI 档位 强力，思考能力更强，需要更长思考时间，已选择，下一手生效");
    EXPECT_EQ(zrAdviceModelOptionLabel(AdviceModelSetting::vesko, pending), "AI 档位 普通，响应更快，适合日常对局");

    std::vector<AdviceModelSetting> chosen;
    ZRAdviceModelCardPage page(pending, [&](AdviceModelSetting model) { chosen.push_back(model); });
    EXPECT_EQ(text(page.snapshot(), "selectedKey"), "veskox");
    // A known key is reported even when it is the model in effect. An unknown key is dropped.
    page.perform("select", {std::string("vesko")});
    page.perform("select", {std::string("nonsense")});
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], AdviceModelSetting::vesko);
}

// Each tap sends the card's input with one field replaced; sends do not build on each other, so
// after "slow" the earlyAction tap still carries quick. An AI-level tap calls the clearing
// callback before sending, even for the level already chosen.
TEST(ZRPineappleSettingsCard, EachTapReplacesOneFieldAndAnAiLevelTapClearsTheMessageFirst) {
    std::vector<std::string> calls;
    std::vector<PineappleSettings> sent;
    ZRPineappleInput input{PineappleSettings{true, PineappleOpSpeed::quick, PineappleAiLevel::mid}, "算力不足"};
    ZRPineappleSettingsCardPage page(input, {[&](const PineappleSettings& settings) {
                                                 calls.push_back("set");
                                                 sent.push_back(settings);
                                             },
                                             [&] { calls.push_back("clear"); }});
    const ViewState state = page.snapshot();
    EXPECT_EQ(list(state, "opSpeedLabels")[0], "操作时间 快，已选择");
    EXPECT_EQ(list(state, "opSpeedLabels")[1], "操作时间 较快");
    EXPECT_EQ(list(state, "aiLevelLabels"), (Strings{"算力 高", "算力 中，已选择", "算力 低"}));

    page.perform("opSpeed", {std::string("slow")});
    EXPECT_EQ(sent.back(), (PineappleSettings{true, PineappleOpSpeed::slow, PineappleAiLevel::mid}));
    page.perform("earlyAction", {false});
    EXPECT_EQ(sent.back(), (PineappleSettings{false, PineappleOpSpeed::quick, PineappleAiLevel::mid}));
    EXPECT_EQ(calls, (Strings{"set", "set"}));

    // The selected chip too: the message goes, the settings stay.
    page.perform("aiLevel", {std::string(PineappleAiLevel(PineappleAiLevel::mid).rawValue())});
    EXPECT_EQ(calls, (Strings{"set", "set", "clear", "set"}));
    EXPECT_EQ(sent.back(), input.settings);
}

}  // namespace
}  // namespace tabloom
