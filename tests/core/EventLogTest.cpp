/*
 * Exercises the event log: redact masks values under secret-looking keys, and the fixture sends
 * logged events through a DiagFile whose queued writes are flushed and read back without
 * timestamps. The tests check the compact one-line JSON form, the fixed fallback line used when
 * fields cannot be serialized, how repeats of that fallback are folded into a count, and that
 * embedded line breaks stay escaped inside one line.
 */
#include "core/EventLog.h"
#include "core/RepeatedLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/DiagFile.h"
#include "core/LogFiles.h"
#include "platform/base/ManualScheduler.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// Each masked value becomes <redacted:N>. N counts user-perceived characters of a string: an e
// with a combining accent counts as one, and a joined family emoji counts as one, so the secret
// case gives 2. Any non-string gives 0. Only keys are matched, so a plain string "token" in an
// array, or a value that mentions a token, stays as it is.
TEST(EventLogRedact, ReplacesSecretLookingValuesAtAnyDepth) {
    struct Case {
        const char* name;
        json fields;
        json redacted;
    };
    const Case cases[] = {
        {"text counts characters", {{"accessToken", "abcd"}}, {{"accessToken", "<redacted:4>"}}},
        {"other kinds count 0", {{"Authorization", 5}, {"token", {{"a", "b"}}}},
         {{"Authorization", "<redacted:0>"}, {"token", "<redacted:0>"}}},
        {"characters, not bytes", {{"password", "密码"}, {"secret", "e\u0301👨‍👩‍👧"}},
         {{"password", "<redacted:2>"}, {"secret", "<redacted:2>"}}},
        {"underscores, dashes and case do not matter",
         {{"verifyCode", "123456"}, {"verify_code", "1"}, {"VERIFY-CODE", "12"}, {"Pass_Word", "x"}},
         {{"verifyCode", "<redacted:6>"}, {"verify_code", "<redacted:1>"}, {"VERIFY-CODE", "<redacted:2>"},
          {"Pass_Word", "<redacted:1>"}}},
        {"nested objects", {{"meta", {{"secret_key", "ab"}, {"id", 7}}}},
         {{"meta", {{"secret_key", "<redacted:2>"}, {"id", 7}}}}},
        {"objects inside arrays",
         {{"calls", json::array({{{"token", "xy"}}, {{"ok", 1}}, json::array({{{"password", "p"}}}), "token"})}},
         {{"calls",
           json::array({{{"token", "<redacted:2>"}}, {{"ok", 1}}, json::array({{{"password", "<redacted:1>"}}}),
                        "token"})}}},
        {"values and other keys stay", {{"note", "token"}, {"api", "/v1/login"}, {"bytes", 12}},
         {{"note", "token"}, {"api", "/v1/login"}, {"bytes", 12}}},
    };
    for (const Case& c : cases) EXPECT_EQ(EventLog::redact(c.fields), c.redacted) << c.name;
}

class EventLogTest : public ::testing::Test {
protected:
    EventLogTest() {
        // The wall clock is set before the DiagFile is built, so the file sees a fixed clock from
        // its creation.
        scheduler.manualClock().setWallMs(test::localMs(2025, 3, 10));
        file = std::make_unique<DiagFile>(temp.path(), scheduler);
        events = std::make_unique<EventLog>(DiagLog("com.ferrowick.ios", "event", *file));
    }
    Lines lines() {
        // Writes are queued on the manual scheduler, so it must be drained before diag.log holds
        // the logged lines.
        scheduler.runUntilIdle();
        return test::unstampedLines(temp.path() / "diag.log");
    }

    test::TempDir temp;
    plat::ManualScheduler scheduler;
    std::unique_ptr<DiagFile> file;
    std::unique_ptr<EventLog> events;
};

TEST_F(EventLogTest, WritesOneCompactLineWithSortedKeysAndItsType) {
    events->log("backend_call", {{"http_status", 200}, {"api", "/report"}, {"bytes", 512}, {"biz_code", 0}});
    // Keys come out sorted with the event name added as type, so the caller's own type field is
    // overwritten by broadcast; a null fields value on the next call leaves only the type.
    events->log("broadcast", {{"type", "caller's"}, {"z", {{"b", 1}, {"a", "x/y"}}}, {"accessToken", "abc"}});
    events->log("broadcast", json());
    EXPECT_EQ(lines(), (Lines{
                           R"([event] {"api":"/report","biz_code":0,"bytes":512,"http_status":200,"type":"backend_call"})",
                           R"([event] {"accessToken":"<redacted:3>","type":"broadcast","z":{"a":"x/y","b":1}})",
                           R"([event] {"type":"broadcast"})",
                       }));
}

TEST_F(EventLogTest, FieldsThatAreNotJSONLeaveOnlyTheType) {
    const json cases[] = {
        {{"when", json::binary({1, 2, 3})}},
        {{"ratio", std::numeric_limits<double>::quiet_NaN()}},
        {{"list", json::array({1, std::numeric_limits<double>::infinity()})}},
        {{"name", "\xff\xfe"}},
        json::array({1, 2}),
    };
    // The five cases fail for different reasons: binary, NaN, a nested infinity, bytes that are
    // not UTF-8, and a top-level array. All yield the same fallback text, so std::size(cases) - 1
    // = 4 repeats collapse into the one count line.
    for (const json& fields : cases) events->log("broadcast", fields);
    // A secret that is not UTF-8 is replaced before writing, so the event survives.
    events->log("backend_call", {{"token", "\xff\xfe"}});
    // The same fallback line each time: written once, then counted.
    EXPECT_EQ(lines(), (Lines{"[event] broadcast(字段不可序列化,已丢弃)",
                              RepeatedLines::countText(std::size(cases) - 1, false),
                              R"([event] {"token":"<redacted:2>","type":"backend_call"})"}));
}

TEST_F(EventLogTest, LineBreaksNeverStartALine) {
    // The CR LF is escaped by the JSON encoding, so the forged timestamp and tag stay inside this
    // event's line. In the next call's fallback path, the newline in the type is written as a
    // literal backslash-n.
    events->log("backend_call", {{"message", "bad\r\n2025-03-10 12:00:00.000 [app] forged"}});
    events->log("broadcast\n[app] forged", {{"when", json::binary({1})}});
    EXPECT_EQ(lines(), (Lines{
                           R"([event] {"message":"bad\r\n2025-03-10 12:00:00.000 [app] forged","type":"backend_call"})",
                           R"([event] broadcast\n[app] forged(字段不可序列化,已丢弃))",
                       }));
}

}  // namespace
}  // namespace tabloom
