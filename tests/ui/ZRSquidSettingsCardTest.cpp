/*
 * Checks the squid settings card at two levels: the free helpers zrSquidRow, zrSquidBroadcastLine
 * and zrOptionCase, and a ZRSquidSettingsCard whose perform() actions edit a draft inside one of
 * two sheets. The fixture builds the card on "wpk" input with two callbacks that record each chain
 * or table the card hands back. Tests switch the card to the table sheet with update(input("aa")).
 * A callback fires only when "done" passes validation or when "clear" is pressed, so the recorded
 * vectors show whether a save happened and what it carried.
 */
#include <gtest/gtest.h>

#include "ui/ViewStateAccess.h"
#include "ui/zr/ZRSquidSettingsCard.h"

namespace tabloom {
namespace {

using test::Strings;
using test::flag;
using test::list;
using test::text;
using Table = std::vector<std::vector<int>>;

// Input on the default manual chain. The optional table goes into aaSquid, and only the "aa"
// platform displays it.
ZRSquidInput input(const std::string& platform, std::optional<Table> table = std::nullopt) {
    ZRSquidInput in;
    in.platform = platform;
    in.squidManual = SquidManualSettings::defaults;
    in.aaSquid.multiplierTable = std::move(table);
    return in;
}

TEST(ZRSquidSettingsCard, RowFollowsThePlatformAndTheStoredValue) {
    struct Case {
        ZRSquidInput in;
        ZRSquidRow row;
    };
    // Each case pairs an input with the whole expected row: the table flag, title, detail, value,
    // tone, and a final string that joins the title, the value and a trailing action word.
    const Case cases[] = {
        {input("wpk"),
         {false, "翻倍倍率", "仅翻倍 · 3 个节点", "×2 → ×3 → ×4", ZRTone::success, "翻倍倍率，×2 → ×3 → ×4，修改"}},
        // Only "aa" takes the table.
        {input("ypk", Table{{2, 2}}),
         {false, "翻倍倍率", "仅翻倍 · 3 个节点", "×2 → ×3 → ×4", ZRTone::success, "翻倍倍率，×2 → ×3 → ×4，修改"}},
        {input("aa"), {true, "翻倍倍率表", "仅翻倍 · 持有条数 → 倍率", "未设置", ZRTone::warning, "翻倍倍率表，未设置，修改"}},
        {input("aa", Table{{2, 2}, {3, 5}}),
         {true, "翻倍倍率表", "仅翻倍 · 持有条数 → 倍率", "2条×2 3条×5", ZRTone::success, "翻倍倍率表，2条×2 3条×5，修改"}},
    };
    // The platform is streamed on failure so the cases can be told apart.
    for (const Case& c : cases) EXPECT_EQ(zrSquidRow(c.in), c.row) << c.in.platform;

    ZRSquidInput one = input("wpk");
    // A one-element chain shows that the node count in the detail comes from multipliers.size()
    // and is not fixed at three.
    one.squidManual.multipliers = {5};
    EXPECT_EQ(zrSquidRow(one).detail, "仅翻倍 · 1 个节点");
}

TEST(ZRSquidSettingsCard, BroadcastLine) {
    ZRSquidInput in = input("wpk");
    in.sessionID = "s-1";
    // With a session but no broadcast the line is empty. A broadcast with a sessionID gives one
    // wording, and a broadcast without one gives another.
    EXPECT_EQ(zrSquidBroadcastLine(in), "") << "a session without a broadcast says nothing";
    in.broadcasting = true;
    EXPECT_EQ(zrSquidBroadcastLine(in), "录屏中修改会立刻交给服务器，下一次开轮起生效；本手已锁定的参数不变。");
    in.sessionID.reset();
    EXPECT_EQ(zrSquidBroadcastLine(in), "连上云识别后随 hello 交给服务器。");
}

TEST(ZRSquidSettingsCard, OptionLookTakesTheFirstCaseThatApplies) {
    struct Case {
        bool selected, nodeInvalid, enabled;
        ZROptionCase look;
    };
    // Precedence read off the table: selected wins (split by nodeInvalid, whatever enabled is),
    // then not enabled gives disabled, then other. nodeInvalid matters only when the option is
    // selected.
    const Case cases[] = {
        {true, true, false, ZROptionCase::selectedInvalid},  {true, true, true, ZROptionCase::selectedInvalid},
        {true, false, false, ZROptionCase::selected},        {true, false, true, ZROptionCase::selected},
        {false, true, false, ZROptionCase::disabled},        {false, false, false, ZROptionCase::disabled},
        {false, true, true, ZROptionCase::other},            {false, false, true, ZROptionCase::other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zrOptionCase(c.selected, c.nodeInvalid, c.enabled), c.look) << c.selected << c.nodeInvalid << c.enabled;
}

class ZRSquidSheets : public ::testing::Test {
protected:
    // Each callback appends what the card hands back, so size() counts saves and back() is the
    // latest value.
    ZRSquidSheets() : card(input("wpk"), {[this](const SquidManualSettings& s) { chains.push_back(s); },
                                          [this](const AaSquidSettings& s) { tables.push_back(s); }}) {}

    // Options of one node, multipliers 2 to 8.
    Strings cases(std::size_t node) const {
        const Strings all = list(card.snapshot(), "optionCases");
        // optionCases is flat, with seven entries per node for multipliers 2 to 8. Node n covers
        // indices 7n to 7n+6, so node 3 is indices 21 to 27.
        return {all.begin() + static_cast<std::ptrdiff_t>(node * 7), all.begin() + static_cast<std::ptrdiff_t>(node * 7 + 7)};
    }

    std::vector<SquidManualSettings> chains;
    std::vector<AaSquidSettings> tables;
    // Declared after chains and tables, so both vectors are constructed before the card that calls
    // into them.
    ZRSquidSettingsCard card;
};

TEST_F(ZRSquidSheets, ChainSheetOpensOnTheStoredChainAndSavesOnlyAValidOne) {
    EXPECT_FALSE(flag(card.snapshot(), "showMultiplierSheet"));
    card.perform("openSheet", {});
    ViewState state = card.snapshot();
    ASSERT_TRUE(flag(state, "showMultiplierSheet"));
    EXPECT_FALSE(flag(state, "showAaTableSheet"));
    // The stored chain has three nodes, so the third count label carries the selected suffix.
    EXPECT_EQ(list(state, "countLabels"), (Strings{"1 个节点", "2 个节点", "3 个节点，已选", "4 个节点"}));
    EXPECT_EQ(text(state, "chainSummaryTitle"), "当前设置");
    EXPECT_EQ(text(state, "chainSummaryDetail"), "×2 → ×3 → ×4");
    EXPECT_EQ(text(state, "resetLabel"), "恢复默认（×2 → ×3 → ×4）");
    EXPECT_TRUE(flag(state, "chainCanSave"));
    EXPECT_EQ(list(state, "optionLabels")[0], "第 1 个节点 2 倍，已选");
    EXPECT_EQ(list(state, "optionLabels")[1], "第 1 个节点 3 倍");

    // Count 4 appends an unset node. Its options 2, 3 and 4 are disabled because they do not
    // exceed the third node's ×4, and options 5 to 8 stay open.
    card.perform("count", {std::int64_t{4}});
    state = card.snapshot();
    EXPECT_EQ(list(state, "nodeTagTexts").back(), "未选");
    EXPECT_EQ(list(state, "nodeTagTones").back(), "neutral");
    EXPECT_EQ(list(state, "nodeTagSymbols").back(), "circle.dashed");
    EXPECT_EQ(cases(3), (Strings{"disabled", "disabled", "disabled", "other", "other", "other", "other"}));
    EXPECT_EQ(text(state, "chainSummaryTone"), "error");
    EXPECT_EQ(text(state, "chainSummaryTitle"), "还不能保存");
    EXPECT_EQ(text(state, "chainSummaryDetail"), "×2 → ×3 → ×4 → ×?");
    // done on an invalid draft neither calls back nor closes the sheet.
    card.perform("done", {});
    EXPECT_TRUE(chains.empty());
    EXPECT_TRUE(flag(card.snapshot(), "showMultiplierSheet"));

    // choose takes a node index and a multiplier. Here the multiplier is passed as a double, 7.0,
    // and the saved chain holds 7.
    card.perform("choose", {std::int64_t{3}, 7.0});
    card.perform("done", {});
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0].multipliers, (std::vector<int>{2, 3, 4, 7}));
    EXPECT_FALSE(flag(card.snapshot(), "showMultiplierSheet"));
}

TEST_F(ZRSquidSheets, AnEarlierChangeMarksLaterNodesWithTheirReason) {
    card.perform("openSheet", {});
    // Raising node 0 to ×6 leaves ×3 and ×4 selected but invalid. Node 1 must exceed 6, so only 7
    // and 8 are open. The expected cases show that node 2 is bounded by the least value node 1
    // could take (7), which leaves only 8.
    card.perform("choose", {std::int64_t{0}, std::int64_t{6}});
    ViewState state = card.snapshot();
    EXPECT_EQ(list(state, "nodeNotes"),
              (Strings{"", "要比第 1 个节点（×6）大，请重选", "要比第 2 个节点大"}));
    EXPECT_EQ(list(state, "nodeTagTexts"), (Strings{"×6", "×3", "×4"}));
    EXPECT_EQ(list(state, "nodeTagTones"), (Strings{"success", "error", "error"}));
    EXPECT_EQ(list(state, "nodeTagSymbols"), (Strings{"checkmark", "xmark", "xmark"}));
    EXPECT_EQ(cases(0), (Strings{"other", "other", "other", "other", "selected", "other", "other"}));
    EXPECT_EQ(cases(1), (Strings{"disabled", "selectedInvalid", "disabled", "disabled", "disabled", "other", "other"}));
    EXPECT_EQ(cases(2), (Strings{"disabled", "disabled", "selectedInvalid", "disabled", "disabled", "disabled", "other"}));
    EXPECT_FALSE(flag(state, "chainCanSave"));

    // Unset before it: the plain reason.
    card.perform("reset", {});
    card.perform("count", {std::int64_t{1}});
    // Going down to one node and back to three leaves nodes 1 and 2 unset. Node 2 is chosen first
    // and node 0 next, so node 2's note is the reason given when the node before it is unset.
    card.perform("count", {std::int64_t{3}});
    card.perform("choose", {std::int64_t{2}, std::int64_t{4}});
    card.perform("choose", {std::int64_t{0}, std::int64_t{3}});
    EXPECT_EQ(list(card.snapshot(), "nodeNotes"), (Strings{"", "", "要比前面的节点大"}));

    // Cancelling hands nothing back, and the next opening starts afresh.
    card.perform("closeSheet", {});
    // closeSheet drops the draft without calling back, and the next openSheet starts again from
    // the stored chain.
    EXPECT_TRUE(chains.empty());
    card.perform("openSheet", {});
    EXPECT_EQ(text(card.snapshot(), "chainSummaryDetail"), "×2 → ×3 → ×4");
}

TEST_F(ZRSquidSheets, TableSheetStartsWithOneRowAndSavesOrClears) {
    // update swaps the live card's input to "aa", which makes openSheet open the table sheet.
    card.update(input("aa"));
    EXPECT_EQ(text(card.snapshot(), "rowValue"), "未设置");
    card.perform("openSheet", {});
    ViewState state = card.snapshot();
    ASSERT_TRUE(flag(state, "showAaTableSheet"));
    EXPECT_FALSE(flag(state, "showMultiplierSheet"));
    EXPECT_EQ(list(state, "rowCountLabels"), Strings{"持有 2 条"});
    EXPECT_EQ(list(state, "rowMultiplierLabels"), Strings{"倍率 ×2"});
    // The step strings list the directions still open. The count can only rise from 2, while the
    // multiplier can still step below 2 as well as above it.
    EXPECT_EQ(list(state, "rowCountSteps"), Strings{"+"});
    EXPECT_EQ(list(state, "rowMultiplierSteps"), Strings{"-+"});
    // The only row cannot be deleted.
    EXPECT_FALSE(flag(state, "canDeleteRow"));
    EXPECT_TRUE(flag(state, "tableCanSave"));
    EXPECT_EQ(text(state, "tableSummaryDetail"), "2\u2060条\u2060×\u20602");

    card.perform("addRow", {});
    state = card.snapshot();
    EXPECT_EQ(list(state, "rowTitles"), (Strings{"第 1 行", "第 2 行"}));
    EXPECT_EQ(list(state, "rowCountLabels"), (Strings{"持有 2 条", "持有 3 条"}));
    EXPECT_EQ(list(state, "rowDeleteLabels"), (Strings{"删除第 1 行", "删除第 2 行"}));
    EXPECT_TRUE(flag(state, "canDeleteRow"));

    // A smaller multiplier below cannot be saved.
    card.perform("stepMultiplier", {std::int64_t{0}, std::int64_t{1}});
    state = card.snapshot();
    EXPECT_FALSE(flag(state, "tableCanSave"));
    EXPECT_EQ(text(state, "tableSummaryTone"), "error");
    EXPECT_EQ(text(state, "tableSummaryTitle"), "还不能保存");
    EXPECT_EQ(text(state, "tableSummaryDetail"), "持有条数要从小到大，倍率不能变小");
    card.perform("done", {});
    EXPECT_TRUE(tables.empty());

    // Clearing needs no valid table.
    card.perform("clear", {});
    // clear hands back std::nullopt at once and closes the sheet without a done.
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].multiplierTable, std::nullopt);
    EXPECT_FALSE(flag(card.snapshot(), "showAaTableSheet"));

    card.perform("openSheet", {});
    card.perform("addRow", {});
    // One call with a step of 3 takes row 1 from ×2 to ×5.
    card.perform("stepMultiplier", {std::int64_t{1}, std::int64_t{3}});
    card.perform("done", {});
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[1].multiplierTable, (Table{{2, 2}, {3, 5}}));
}

TEST_F(ZRSquidSheets, TableRowsStayWithinTheirLimits) {
    // Starting one below each cap: count 14 and multiplier 998 reach 15 and 999, and the second
    // step of each is ignored, so 15 and 999 are the upper bounds.
    card.update(input("aa", Table{{14, 998}}));
    card.perform("openSheet", {});
    card.perform("stepCount", {std::int64_t{0}, std::int64_t{1}});
    card.perform("stepMultiplier", {std::int64_t{0}, std::int64_t{1}});
    card.perform("stepCount", {std::int64_t{0}, std::int64_t{1}});
    card.perform("stepMultiplier", {std::int64_t{0}, std::int64_t{1}});
    ViewState state = card.snapshot();
    EXPECT_EQ(list(state, "rowCountLabels"), Strings{"持有 15 条"});
    EXPECT_EQ(list(state, "rowMultiplierLabels"), Strings{"倍率 ×999"});
    // At both caps only the down step remains.
    EXPECT_EQ(list(state, "rowCountSteps"), Strings{"-"});
    EXPECT_EQ(list(state, "rowMultiplierSteps"), Strings{"-"});

    // At 15 the new row repeats the count and the table turns invalid.
    card.perform("addRow", {});
    EXPECT_EQ(list(card.snapshot(), "rowCountLabels"), (Strings{"持有 15 条", "持有 15 条"}));
    EXPECT_EQ(text(card.snapshot(), "tableSummaryTitle"), "还不能保存");
    // Six more rows make eight, after which canAddRow is false. Removing one row makes adding
    // possible again.
    for (int i = 0; i < 6; ++i) card.perform("addRow", {});
    EXPECT_EQ(list(card.snapshot(), "rowTitles").size(), 8u);
    EXPECT_FALSE(flag(card.snapshot(), "canAddRow"));

    // removeRow takes the index of the row to delete.
    card.perform("removeRow", {std::int64_t{0}});
    EXPECT_EQ(list(card.snapshot(), "rowTitles").size(), 7u);
    EXPECT_TRUE(flag(card.snapshot(), "canAddRow"));
}

}  // namespace
}  // namespace tabloom
