/*
 * Checks which settings the hello carries for each platform and what encoder control a session
 * starts with. helloSettings picks keys from the HelloChoices by platform. startedEncoderControl
 * copies capture settings into an EncoderControl, narrowing 64-bit values to int by saturation.
 */
#include "session/HelloSettings.h"

#include <gtest/gtest.h>

#include "session/StartControl.h"

namespace tabloom {
namespace {

// nlohmann::json keeps object keys sorted, so each expected string lists its keys alphabetically,
// whatever order the settings came in.
std::string jsonText(const GatewaySettings& settings) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : settings) object[key] = value;
    return object.dump();
}

// Every case gets the same choices; only the aa multiplier table varies.
HelloChoices choices(std::optional<std::vector<std::vector<int>>> aaTable) {
    HelloChoices c;
    c.squidManual = SquidManualSettings::defaults;
    c.aaSquid.multiplierTable = std::move(aaTable);
    c.selectedAdviceModel = AdviceModelSetting::veskox;
    c.pineappleSettings = {true, PineappleOpSpeed::slowSlower, PineappleAiLevel::low};
    return c;
}

TEST(HelloSettings, DictionaryPerPlatform) {
    const std::vector<std::vector<int>> table{{2, 3}, {5, 10}};
    struct Case {
        std::string platform;
        std::optional<std::vector<std::vector<int>>> aaTable;
        std::string json;
    };
    // wpk sends [2,3,4] with no aa table given, so its multipliers come from squidManual, not the
    // table.
    const Case cases[] = {
        {"wpk", std::nullopt, R"({"advice_model":"veskox","squid_multipliers":[2,3,4]})"},
        {"aa", table, R"({"advice_model":"veskox","squid_multipliers":[[2,3],[5,10]]})"},
        // No table: no key at all, not a null.
        {"aa", std::nullopt, R"({"advice_model":"veskox"})"},
        {"ypk", table, R"({"ai_level":"low","early_action":true,"op_speed":"slow_slower"})"},
        {"hh", table, R"({"ai_level":"low","early_action":true,"op_speed":"slow_slower"})"},
        {"jj", table, R"({"advice_model":"veskox"})"},
        // Mahjong sends nothing, although an advice model is chosen.
        {"majsoul", table, R"({})"},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonText(helloSettings(c.platform, choices(c.aaTable))), c.json) << c.platform;
}

TEST(HelloSettings, StartControlCarriesTheCaptureSettings) {
    // The defaults start with a keyframe requested and encoding on; the boost and rate governor
    // settings are copied whole.
    EncoderControl start = startedEncoderControl(CaptureSettings::defaults, false);
    EXPECT_EQ(start.fps, 8);
    EXPECT_EQ(start.bitrateKbps, 4000);
    EXPECT_EQ(start.keyframeInterval, 16);
    EXPECT_TRUE(start.keyframeNow);
    EXPECT_TRUE(start.enabled);
    EXPECT_FALSE(start.stop);
    EXPECT_FALSE(start.boostHeadroom);
    EXPECT_FALSE(start.ddzLandscape);
    EXPECT_EQ(start.boost, (BurstBoostSettings{300, 2000, 125, 15}));
    EXPECT_EQ(start.rate, (RateGovernorSettings{2500, 1500, 10000}));

    CaptureSettings chosen;
    chosen.fps = 15;
    chosen.bitrateKbps = 6000;
    chosen.keyframeInterval = 30;
    chosen.boost = {150, 1000, 110, 20};
    chosen.burstQuietMs = 1;
    chosen.rate = {3000, 1000, 5000};
    EncoderControl landscape = startedEncoderControl(chosen, true);
    EXPECT_EQ(landscape.fps, 15);
    EXPECT_EQ(landscape.bitrateKbps, 6000);
    EXPECT_EQ(landscape.keyframeInterval, 30);
    EXPECT_EQ(landscape.boost, chosen.boost);
    EXPECT_EQ(landscape.rate, chosen.rate);
    EXPECT_TRUE(landscape.ddzLandscape);
}

TEST(HelloSettings, OversizedCaptureValuesSaturateInsteadOfWrapping) {
    CaptureSettings huge;
    // 2^32 + 5 would wrap to 5 in a 32-bit int; it saturates to the int maximum instead, and -2^40
    // saturates to the int minimum.
    huge.fps = (std::int64_t{1} << 32) + 5;
    huge.bitrateKbps = -(std::int64_t{1} << 40);
    EncoderControl control = startedEncoderControl(huge, false);
    EXPECT_EQ(control.fps, std::numeric_limits<int>::max());
    EXPECT_EQ(control.bitrateKbps, std::numeric_limits<int>::min());
    // The wire clamps it to its range, so the extension sees the highest rate, not 5.
    EXPECT_EQ(EncoderControl::decode(control.header()).fps, 30);
}

}  // namespace
}  // namespace tabloom
