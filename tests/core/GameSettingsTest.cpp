/*
 * Tests the per-game settings types: raw-value parsing of the option enums, the wire fields,
 * change sets and log texts they produce, the validity rules for the squid multiplier chain and
 * the AA table, and how each store loads from a Defaults file. The cases show loading falls back
 * to defaults on bad stored data, removes the extraSquids keys, and leaves the stored multiplier
 * value as it was.
 */
#include <gtest/gtest.h>

#include "core/AaSquidSettings.h"
#include "core/AdviceModelSetting.h"
#include "core/PineappleSettings.h"
#include "core/SquidManualSettings.h"
#include "platform/files/Defaults.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using nlohmann::json;
using Nodes = std::vector<std::optional<int>>;
using Table = std::vector<std::vector<int>>;

// Each test gets a fresh Defaults backed by standard.json in its own temporary directory, so
// stored keys never carry over between tests.
class GameSettingsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    plat::Defaults defaults{dir.path() / "standard.json"};
};

TEST(AdviceModel, RawValuesAndTexts) {
    ASSERT_EQ(AdviceModelSetting::allCases().size(), 2u);
    EXPECT_EQ(AdviceModelSetting::allCases()[0], AdviceModelSetting::vesko);
    EXPECT_EQ(AdviceModelSetting(AdviceModelSetting::veskox).rawValue(), "veskox");
    EXPECT_EQ(AdviceModelSetting(AdviceModelSetting::vesko).title(), "普通");
    EXPECT_EQ(AdviceModelSetting(AdviceModelSetting::veskox).detail(), "思考能力更强，需要更长思考时间");
    EXPECT_EQ(AdviceModelSetting::fromRawValue("veskox"), AdviceModelSetting::veskox);
    // Parsing is an exact match, so a different case, an empty string or a trailing space all
    // fail.
    for (const char* other : {"VeskoX", "", "vesko ", "strong"})
        EXPECT_EQ(AdviceModelSetting::fromRawValue(other), std::nullopt) << other;
}

TEST(Pineapple, RawValuesAreExact) {
    EXPECT_EQ(PineappleOpSpeed::fromRawValue("quick_slower"), PineappleOpSpeed::quickSlower);
    EXPECT_EQ(PineappleOpSpeed::fromRawValue("Mid"), std::nullopt);
    EXPECT_EQ(PineappleAiLevel::fromRawValue("low"), PineappleAiLevel::low);
    EXPECT_EQ(PineappleAiLevel::fromRawValue("HIGH"), std::nullopt);
    EXPECT_EQ(PineappleOpSpeed(PineappleOpSpeed::slowSlower).title(), "较慢");
}

TEST(Pineapple, FieldsAndLogText) {
    PineappleSettings defaults;
    EXPECT_EQ(defaults.logText(), "提前行动=关 操作时间=中(mid) 算力=高(high)");
    // wpk gets no pineapple fields while hh gets all three, so the wire fields depend on the
    // platform key.
    EXPECT_EQ(defaults.wireFields("wpk"), json::object());
    EXPECT_EQ(defaults.wireFields("hh"), (json{{"early_action", false}, {"op_speed", "mid"}, {"ai_level", "high"}}));

    PineappleSettings faster = defaults;
    faster.opSpeed = PineappleOpSpeed::quick;
    // changedFields lists only what differs from its argument, so one changed speed gives one
    // field and equal settings give an empty object.
    EXPECT_EQ(faster.changedFields(defaults), (json{{"op_speed", "quick"}}));
    EXPECT_EQ(defaults.changedFields(defaults), json::object());
    PineappleSettings all{true, PineappleOpSpeed::slow, PineappleAiLevel::low};
    EXPECT_EQ(all.changedFields(defaults), (json{{"early_action", true}, {"op_speed", "slow"}, {"ai_level", "low"}}));
    EXPECT_EQ(all.logText(), "提前行动=开 操作时间=慢(slow) 算力=低(low)");
}

TEST_F(GameSettingsTest, PineappleStore) {
    for (const char* platform : {"ypk", "hh", "wpk"})
        EXPECT_EQ(PineappleSettingsStore::load(platform, defaults), PineappleSettings{}) << platform;

    // Unknown or differently typed stored values read as the defaults.
    defaults.set("tabloom.pineapple.opSpeed", "Quick");
    defaults.set("tabloom.pineapple.earlyAction", 1);
    defaults.set("tabloom.pineapple.aiLevel.ypk", "Low");
    EXPECT_EQ(PineappleSettingsStore::load("ypk", defaults), PineappleSettings{});

    PineappleSettingsStore::save({true, PineappleOpSpeed::quick, PineappleAiLevel::low}, "ypk", defaults);
    EXPECT_EQ(PineappleSettingsStore::load("ypk", defaults),
              (PineappleSettings{true, PineappleOpSpeed::quick, PineappleAiLevel::low}));
    // The AI level is kept per platform, so saving for ypk leaves hh at its default of high.
    EXPECT_EQ(PineappleSettingsStore::loadAiLevel("hh", defaults), PineappleAiLevel::high);

    // A non-pineapple platform shares the two common keys but keeps no level.
    PineappleSettingsStore::save({false, PineappleOpSpeed::slow, PineappleAiLevel::mid}, "wpk", defaults);
    EXPECT_EQ(defaults.object("tabloom.pineapple.aiLevel.wpk"), std::nullopt);
    defaults.set("tabloom.pineapple.aiLevel.wpk", "low");
    // Even a level written by hand under the wpk key is ignored. The ypk load then shows the
    // shared early-action and speed values from the wpk save, combined with ypk's own stored
    // level.
    EXPECT_EQ(PineappleSettingsStore::loadAiLevel("wpk", defaults), PineappleAiLevel::high);
    EXPECT_EQ(PineappleSettingsStore::load("ypk", defaults),
              (PineappleSettings{false, PineappleOpSpeed::slow, PineappleAiLevel::low}));
}

TEST(SquidManual, Validity) {
    // The cases fit a chain of one to four multipliers, each from 2 to 8 and strictly rising. {1,
    // 2} starts too low, {2, 9} goes too high, {3, 3} and {4, 3} do not rise, and five entries are
    // too many.
    const std::pair<std::vector<int>, bool> cases[] = {
        {{2}, true},     {{2, 8}, true},  {{5, 6, 7, 8}, true},      {{}, false},     {{1, 2}, false},
        {{2, 9}, false}, {{3, 3}, false}, {{4, 3}, false},           {{2, 3, 4, 5, 6}, false},
    };
    for (const auto& [chain, valid] : cases) {
        EXPECT_EQ(SquidManualSettings::multipliersValid(chain), valid);
        // Any invalid chain sanitizes to the default 2, 3, 4.
        const std::vector<int> sanitized = valid ? chain : std::vector<int>{2, 3, 4};
        EXPECT_EQ(SquidManualSettings{chain}.sanitized(), SquidManualSettings{sanitized});
    }
}

TEST(SquidManual, EditingHelpers) {
    // The floors fit one more per step past the nearest filled node before the index, and 2 when
    // none is filled before it. For example, 3 two steps back gives 5, and 8 one step back gives
    // 9.
    EXPECT_EQ(SquidManualSettings::nodeFloor(Nodes{3, {}, {}}, 2), 5);
    EXPECT_EQ(SquidManualSettings::nodeFloor(Nodes{{}, {}}, 1), 2);
    EXPECT_EQ(SquidManualSettings::nodeFloor(Nodes{8}, 1), 9);
    EXPECT_EQ(SquidManualSettings::nodeFloor(Nodes{6, 3}, 0), 2);

    // A chain is complete only when every node is filled and the result passes the validity rule,
    // so 4, 3 yields nothing.
    EXPECT_EQ(SquidManualSettings::completeMultipliers(Nodes{2, {}, 4}), std::nullopt);
    EXPECT_EQ(SquidManualSettings::completeMultipliers(Nodes{2, 3, 4}), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(SquidManualSettings::completeMultipliers(Nodes{4, 3}), std::nullopt);

    EXPECT_EQ(SquidManualSettings::chainText(Nodes{2, {}}), "×2 → ×?");
    EXPECT_EQ(SquidManualSettings::chainText(Nodes{}), "");
    EXPECT_EQ(SquidManualSettings::defaults.logText(), "翻倍倍率=×2→×3→×4(3个节点)");
}

TEST_F(GameSettingsTest, SquidManualLoad) {
    using Array = plat::Defaults::Array;
    // Every stored value that is not an array of valid whole numbers loads as the default chain.
    // That includes 3.5, a string element, a falling chain and the text 2,3.
    const std::pair<std::optional<plat::DefaultsValue>, std::vector<int>> cases[] = {
        {std::nullopt, {2, 3, 4}},
        {Array{5, 7}, {5, 7}},
        {Array{2, 3.5}, {2, 3, 4}},
        {Array{2, "3"}, {2, 3, 4}},
        {Array{4, 3}, {2, 3, 4}},
        {Array{2, std::int64_t{4'294'967'298}}, {2, 3, 4}},  // would be 2 if cut to 32 bits
        {"2,3", {2, 3, 4}},
    };
    for (const auto& [stored, chain] : cases) {
        if (stored)
            defaults.set("tabloom.squid.multipliers", *stored);
        else
            defaults.remove("tabloom.squid.multipliers");
        // The extraSquids key is set before each load to show that loading removes it.
        defaults.set("tabloom.squid.extraSquids", 3);
        EXPECT_EQ(SquidManualStore::load(defaults), SquidManualSettings{chain});
        EXPECT_EQ(defaults.object("tabloom.squid.extraSquids"), std::nullopt);
        EXPECT_EQ(defaults.object("tabloom.squid.multipliers"), stored);  // never written back
    }
}

TEST(AaSquid, TableValidity) {
    // Rows are count and multiplier pairs. The cases fit counts from 2 to 15 that strictly rise,
    // multipliers from 1 to 999 that never fall (5 then 5 passes, 5 then 4 does not), exactly two
    // numbers per row, and one to eight rows.
    const std::pair<Table, bool> cases[] = {
        {{{2, 1}}, true},
        {{{2, 5}, {3, 5}, {15, 999}}, true},
        {{}, false},
        {{{1, 2}}, false},
        {{{16, 2}}, false},
        {{{2, 0}}, false},
        {{{2, 1000}}, false},
        {{{3, 2}, {3, 4}}, false},
        {{{3, 5}, {4, 4}}, false},
        {{{2, 3, 4}}, false},
        {{{2}}, false},
        {{{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}, true},
        {{{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}}, false},
    };
    for (const auto& [table, valid] : cases) EXPECT_EQ(AaSquidSettings::tableValid(table), valid) << json(table);
}

TEST(AaSquid, TextsAndChangeSet) {
    AaSquidSettings none;
    AaSquidSettings set{Table{{3, 2}, {5, 10}}};
    EXPECT_EQ(AaSquidSettings::tableText(*set.multiplierTable), "3条×2 5条×10");
    EXPECT_EQ(set.logText(), "AA翻倍倍率表=3条×2 5条×10");
    EXPECT_EQ(none.logText(), "AA翻倍倍率表=未设置");

    EXPECT_EQ(none.changedFields(AaSquidSettings{}), json::object());
    EXPECT_EQ(set.changedFields(AaSquidSettings{Table{{3, 2}, {5, 10}}}), json::object());
    EXPECT_EQ(set.changedFields(none), (json{{"squid_multipliers", {{3, 2}, {5, 10}}}}));
    // Clearing the table is sent as an explicit null rather than left out.
    EXPECT_EQ(none.changedFields(set), (json{{"squid_multipliers", nullptr}}));
}

TEST_F(GameSettingsTest, AaSquidLoad) {
    using Array = plat::Defaults::Array;
    const std::pair<std::optional<plat::DefaultsValue>, std::optional<Table>> cases[] = {
        {std::nullopt, std::nullopt},
        {Array{Array{2, 5}, Array{3, 5}}, Table{{2, 5}, {3, 5}}},
        {Array{Array{3, 5}, Array{4, 4}}, std::nullopt},
        {Array{Array{2, 5.0}}, std::nullopt},
        {Array{2, 5}, std::nullopt},
        {Array{}, std::nullopt},
    };
    for (const auto& [stored, table] : cases) {
        if (stored)
            defaults.set("tabloom.squid.aa.multiplierTable", *stored);
        else
            defaults.remove("tabloom.squid.aa.multiplierTable");
        defaults.set("tabloom.squid.aa.extraSquids", true);
        EXPECT_EQ(AaSquidStore::load(defaults), AaSquidSettings{table});
        EXPECT_EQ(defaults.object("tabloom.squid.aa.extraSquids"), std::nullopt);
        EXPECT_EQ(defaults.object("tabloom.squid.aa.multiplierTable"), stored);
    }
}

}  // namespace
}  // namespace tabloom
