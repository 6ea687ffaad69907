/*
 * Tests two settings cards built over a shared fixture model: the platform card, which lists a
 * game's platforms, reports taps through a callback and locks its rows while the model is
 * recording, holds a session id or has a login in flight; and the Squid card, which shows the
 * model's multiplier settings and reports new ones only when an edit sheet is finished. Each test
 * changes model fields directly and then reads a fresh snapshot, so a snapshot reflects the model
 * at the moment it is taken. Actions go through perform, with an action name and a list of
 * arguments.
 */
#include <gtest/gtest.h>

#include "session/ModelFixture.h"
#include "ui/default/PlatformCardPage.h"
#include "ui/default/SquidCardPage.h"
#include "ui/ViewStateAccess.h"

namespace tabloom {
namespace {

using test::Strings;
using test::readText;
using test::text;
using test::flag;
using test::list;

class CardPagesTest : public ::testing::Test {
protected:
    // The scheduler is drained after the model is made, so work queued while building it settles
    // before the platform is set; every test here then starts on "wpk".
    CardPagesTest() : model(fixture.makeModel()) {
        fixture.scheduler.runUntilIdle();
        model->platform = "wpk";
    }
    test::ModelFixture fixture;
    std::shared_ptr<AppModel> model;
};

TEST_F(CardPagesTest, EveryPlatformRowLocksWhileSwitchingIsNotAllowed) {
    // The first catalogued game is the one whose two platforms, "wpk" and "aa", the card lists
    // below.
    const Game holdem = GameCatalog::all()[0];
    Strings chosen;
    // The callback records every key a "choose" action lets through, so later checks can count
    // which taps reached the model.
    PlatformCardPage card(model, holdem, [&](const std::string& key) { chosen.push_back(key); });
    ViewState state = card.snapshot();
    EXPECT_EQ(readText(state, "subtitle"),
              "选择你要识别的牌局 App。" + GameCatalog::countText(2) + "个平台共用当前账号,切换不用重新登录。");
    EXPECT_EQ(list(state, "platformAccessible"), (Strings{"游戏平台 WePoker,使用中", "游戏平台 AaPoker"}));
    EXPECT_TRUE(flag(state, "rowsEnabled"));
    EXPECT_FALSE(flag(state, "showLockNote"));
    // Both taps must arrive in order, including the one on "wpk", the key already in use.
    card.perform("choose", {std::string("aa")});
    card.perform("choose", {std::string("wpk")});
    EXPECT_EQ(chosen, (Strings{"aa", "wpk"})) << "the model ignores the current key itself";

    // Each case turns on one lock cause: recording, a session id, or a busy login. The first two
    // share one note.
    struct Case {
        bool broadcasting, loginBusy;
        std::optional<std::string> session;
        std::string note;
    };
    const Case locks[] = {
        {true, false, std::nullopt, "录屏识别进行中,暂不能切换平台。请先停止系统录屏。"},
        {false, false, std::string("s-1"), "录屏识别进行中,暂不能切换平台。请先停止系统录屏。"},
        {false, true, std::nullopt, "登录请求进行中,请稍后切换平台。"},
    };
    // The model is mutated between snapshots without resetting the previous case's fields, and
    // each case ends with a "choose" tap that must not reach the callback.
    for (const auto& c : locks) {
        model->broadcasting = c.broadcasting;
        model->loginBusy = c.loginBusy;
        model->sessionID = c.session;
        state = card.snapshot();
        EXPECT_FALSE(flag(state, "rowsEnabled")) << c.note;
        EXPECT_TRUE(flag(state, "showLockNote"));
        EXPECT_EQ(readText(state, "lockNote"), c.note);
        EXPECT_EQ(text(state, "currentPlatform"), "wpk") << "the current row still shows its mark";
        card.perform("choose", {std::string("aa")});
    }
    // Two calls means the three taps made while locked were all dropped.
    EXPECT_EQ(chosen.size(), 2u) << "a locked row cannot be tapped";

    // The third catalogued game is built with a null callback and only read. Its subtitle carries
    // no platform count.
    const Game ddz = GameCatalog::all()[2];
    EXPECT_EQ(readText(PlatformCardPage(model, ddz, nullptr).snapshot(), "subtitle"), "你要识别的牌局 App。");
}

TEST_F(CardPagesTest, SquidCardShowsTheModelsValuesAndSavesOnlyThroughASheet) {
    std::vector<SquidManualSettings> chains;
    std::vector<AaSquidSettings> tables;
    // The first callback receives chain settings, used while the platform is "wpk". The second
    // receives table settings, used after the switch to "aa" below.
    SquidCardPage card(model, {[&](const SquidManualSettings& s) { chains.push_back(s); },
                               [&](const AaSquidSettings& s) { tables.push_back(s); }});
    ViewState state = card.snapshot();
    EXPECT_EQ(list(state, "chainItems"), (Strings{"×2", "×3", "×4"}));
    EXPECT_EQ(text(state, "chainCaption"), "仅翻倍 · 3 个节点");
    EXPECT_EQ(text(state, "chainAccessible"), "翻倍倍率,×2 → ×3 → ×4,修改");
    EXPECT_EQ(text(state, "resetLabel"), "恢复默认(×2 → ×3 → ×4)");
    EXPECT_FALSE(flag(state, "showStatus"));
    // The status line appears only once recording is on.
    model->broadcasting = true;
    EXPECT_EQ(text(card.snapshot(), "status"), "连上云识别后随 hello 交给服务器。");

    // The sheet edits a draft. Raising the node count to 4 appends an unchosen slot, so the chain
    // is incomplete.
    card.perform("openSheet", {});
    card.perform("count", {std::int64_t{4}});
    state = card.snapshot();
    EXPECT_EQ(list(state, "nodeHeaders"), (Strings{"×2", "×3", "×4", "未选"}));
    EXPECT_EQ(list(state, "nodeFloors").back(), "5");
    EXPECT_FALSE(flag(state, "chainComplete"));
    // "done" on an incomplete chain reports nothing. Once slot index 3 is given 7, the chain is
    // complete, and "done" reports {2, 3, 4, 7} and closes the sheet.
    card.perform("done", {});
    EXPECT_TRUE(chains.empty()) << "an incomplete chain is not saved";
    card.perform("choose", {std::int64_t{3}, 7.0});
    card.perform("done", {});
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0].multipliers, (std::vector<int>{2, 3, 4, 7}));
    EXPECT_FALSE(flag(card.snapshot(), "chainSheet"));

    // The same card switches to table mode because the platform is now "aa"; no table is set yet.
    model->platform = "aa";
    state = card.snapshot();
    EXPECT_TRUE(flag(state, "tableMode"));
    EXPECT_EQ(text(state, "tableAccessible"), "翻倍倍率表,未设置,修改");
    card.perform("openSheet", {});
    EXPECT_EQ(text(card.snapshot(), "tableStatus"), "当前设置 2\u2060条\u2060×\u20602")
        << "an unset table starts as one row";
    EXPECT_FALSE(flag(card.snapshot(), "canDeleteRow"));
    // addRow appends a row with count 3. stepMultiplier on row index 1 with argument 2 brings that
    // row to ×4. The widest labels read 15 and ×999 whatever the current rows hold.
    card.perform("addRow", {});
    card.perform("stepMultiplier", {std::int64_t{1}, std::int64_t{2}});
    state = card.snapshot();
    EXPECT_EQ(list(state, "rowCountLabels"), (Strings{"持有 2 条", "持有 3 条"}));
    EXPECT_EQ(list(state, "rowMultiplierLabels"), (Strings{"×2", "×4"}));
    EXPECT_EQ(text(state, "widestCountLabel"), "持有 15 条");
    EXPECT_EQ(text(state, "widestMultiplierLabel"), "×999");
    card.perform("done", {});
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].multiplierTable, (TableEditor::Table{{2, 2}, {3, 4}}));

    // A fresh edit adds a row and steps the count at row index 0 by 5, which makes the table
    // invalid. "clear" still reports, with an empty table.
    card.perform("openSheet", {});
    card.perform("addRow", {});
    card.perform("stepCount", {std::int64_t{0}, std::int64_t{5}});
    EXPECT_FALSE(flag(card.snapshot(), "tableValid"));
    card.perform("clear", {});
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[1].multiplierTable, std::nullopt) << "clearing works on an invalid table too";

    // closeSheet discards the draft and reports nothing, so the count stays at two.
    card.perform("openSheet", {});
    card.perform("addRow", {});
    card.perform("closeSheet", {});
    EXPECT_EQ(tables.size(), 2u) << "cancelling reports nothing";
}

}  // namespace
}  // namespace tabloom
