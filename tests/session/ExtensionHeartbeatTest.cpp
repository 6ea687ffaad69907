/*
 * Pins how ExtensionHeartbeat::read turns a stored record and a clock reading into a heartbeat: an
 * age in whole seconds from at_ms, the event, two flags, and a one-line summary of the counters
 * and buffer. A record is usable only when it is a dictionary whose at_ms is a number. Every other
 * field falls back to a default when it is missing or has the wrong type. Each test reads against
 * the same fixed clock, so every age follows from at_ms alone.
 */
#include "session/ExtensionHeartbeat.h"

#include <gtest/gtest.h>

#include <limits>

namespace tabloom {
namespace {

using Dictionary = plat::Defaults::Dictionary;
// A fixed clock reading shared by every call; the ages below are worked against it.
constexpr std::int64_t nowMs = 1'767'225'600'000;
constexpr std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();

// The summary that any record without counters yields: each counter 0 and the buffer shown as a
// dash.
const std::string zeroSummary = "抓帧 0 · 编码 0 · 关键帧 0 · 节拍跳过 0 · 拥塞跳过 0 · 发送失败 0 · buffer -";

TEST(ExtensionHeartbeat, ReadsAFullRecord) {
    Dictionary record{{"at_ms", nowMs - 2500}, {"frames", 120},        {"emitted", 118},      {"keyframes", 4},
                      {"paced", 7},          {"congested", 1},       {"send_failed", 2},    {"buffer", "1170x2532"},
                      {"event", "started"},  {"connected", true},    {"encoding", true},    {"fps", 8}};
    // at_ms is 2500 ms before the clock, so the age truncates to 2 seconds. The summary lists
    // frames, emitted, keyframes, paced, congested and send_failed in that fixed order, then the
    // buffer.
    auto heartbeat = ExtensionHeartbeat::read(plat::DefaultsValue(record), nowMs);
    ASSERT_TRUE(heartbeat);
    EXPECT_EQ(*heartbeat, (ExtensionHeartbeat{2, "started", true, true,
                                              "抓帧 120 · 编码 118 · 关键帧 4 · 节拍跳过 7 · 拥塞跳过 1 · 发送失败 2 · "
                                              "buffer 1170x2532"}));
}

TEST(ExtensionHeartbeat, MissingOrMistypedFieldsTakeTheirDefaults) {
    struct Case {
        const char* name;
        Dictionary record;
        std::string summary;
        std::string event;
        bool connected;
    };
    // Counters accept only numbers: a string or bool counts as 0, a double is cut toward zero (3.9
    // gives 3, -2.5 gives -2), and 1e300 saturates at the int64 maximum. A non-string buffer shows
    // the dash. Flags must be bools and the event a string, so 1, "true" and false all give the
    // defaults.
    const Case cases[] = {
        {"only at_ms", {{"at_ms", nowMs}}, zeroSummary, "", false},
        {"counters of other types",
         {{"at_ms", nowMs}, {"frames", "12"}, {"emitted", true}, {"paced", 3.9}, {"congested", -2.5}, {"buffer", 5}},
         "抓帧 0 · 编码 0 · 关键帧 0 · 节拍跳过 3 · 拥塞跳过 -2 · 发送失败 0 · buffer -", "", false},
        {"flags and event of other types",
         {{"at_ms", nowMs}, {"connected", 1}, {"encoding", "true"}, {"event", false}}, zeroSummary, "", false},
        {"huge double counter", {{"at_ms", nowMs}, {"frames", 1e300}},
         "抓帧 9223372036854775807 · 编码 0 · 关键帧 0 · 节拍跳过 0 · 拥塞跳过 0 · 发送失败 0 · buffer -", "", false},
    };
    for (const Case& c : cases) {
        auto heartbeat = ExtensionHeartbeat::read(plat::DefaultsValue(c.record), nowMs);
        ASSERT_TRUE(heartbeat) << c.name;
        EXPECT_EQ(heartbeat->summary, c.summary) << c.name;
        EXPECT_EQ(heartbeat->event, c.event) << c.name;
        EXPECT_EQ(heartbeat->connected, c.connected) << c.name;
        EXPECT_FALSE(heartbeat->encoding) << c.name;
    }
}

TEST(ExtensionHeartbeat, AgeIsTruncatedAndClamped) {
    struct Case {
        plat::DefaultsValue atMs;
        std::optional<std::int64_t> age;
    };
    // The age is (now - at_ms) / 1000 cut toward zero: 999 ms gives 0, 1000 gives 1, 1999.9 gives
    // 1. For the int64 minimum the difference, 9223373804080375808 ms, overflows int64, yet its
    // seconds, 9223373804080375, fit, so that age is exact. Only NaN yields no heartbeat.
    const Case cases[] = {
        {nowMs, 0},
        {nowMs - 999, 0},
        {nowMs - 1000, 1},
        {nowMs - 61'999, 61},
        {static_cast<double>(nowMs - 1500), 1},
        {static_cast<double>(nowMs) - 1999.9, 1},
        // Written ahead of this clock: no negative age.
        {nowMs + 5000, 0},
        {static_cast<double>(nowMs + 5000), 0},
        {std::numeric_limits<std::int64_t>::max(), 0},
        // Far in the past; a double age beyond the integer range is clamped.
        {std::numeric_limits<std::int64_t>::min(), 9223373804080375},
        {-1e300, maxInt},
        {1e300, 0},
        {0, nowMs / 1000},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), maxInt},
    };
    for (const Case& c : cases) {
        auto heartbeat = ExtensionHeartbeat::read(plat::DefaultsValue(Dictionary{{"at_ms", c.atMs}}), nowMs);
        // A missing heartbeat compares as nullopt, so the NaN row checks that read refused the
        // record. The encoded at_ms labels any failing case.
        EXPECT_EQ(heartbeat ? std::optional(heartbeat->ageSec) : std::nullopt, c.age)
            << plat::DefaultsCodec::encode({{"at_ms", c.atMs}});
    }
}

TEST(ExtensionHeartbeat, NoUsableAtMsMeansNoHeartbeat) {
    const Dictionary everythingButTime{{"frames", 1}, {"event", "started"}, {"connected", true}, {"encoding", true}};
    // Without a numeric at_ms no other field rescues the record: a string of digits, a bool, no
    // value, a plain string and an array all give nullopt.
    EXPECT_EQ(ExtensionHeartbeat::read(plat::DefaultsValue(everythingButTime), nowMs), std::nullopt);
    EXPECT_EQ(ExtensionHeartbeat::read(plat::DefaultsValue(Dictionary{{"at_ms", "1767225600000"}}), nowMs), std::nullopt);
    EXPECT_EQ(ExtensionHeartbeat::read(plat::DefaultsValue(Dictionary{{"at_ms", true}}), nowMs), std::nullopt);
    EXPECT_EQ(ExtensionHeartbeat::read(std::nullopt, nowMs), std::nullopt);
    EXPECT_EQ(ExtensionHeartbeat::read(plat::DefaultsValue("not a record"), nowMs), std::nullopt);
    EXPECT_EQ(ExtensionHeartbeat::read(plat::DefaultsValue(plat::Defaults::Array{nowMs}), nowMs), std::nullopt);
}

}  // namespace
}  // namespace tabloom
