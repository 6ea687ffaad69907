/*
 * Checks how RepeatedLines collapses identical consecutive log lines. The first line of a run is
 * written and later repeats are only counted. A count line comes out when a different line
 * arrives, when endRun is called, or once a minute of timestamps has passed. The written helper
 * replays timed inputs through take and endRun and collects what would reach the file, with the
 * stamps of the count lines removed.
 */
#include "core/RepeatedLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LogFiles.h"

namespace tabloom {
namespace {

using Lines = std::vector<std::string>;

// Base instant that every input's atMs offset is added to; only the differences between inputs
// matter to the cases.
const std::int64_t noon = test::localMs(2025, 3, 10);

// A line handed in at `noon` + `atMs`; an empty line ends the run from outside.
struct Input {
    std::string line;
    std::int64_t atMs;
};

// The second argument of countText separates the first count of a run from later counts of the
// same run: count comes first, and again follows a minute flush.
std::string count(std::uint64_t repeats) { return RepeatedLines::countText(repeats, false); }
std::string again(std::uint64_t repeats) { return RepeatedLines::countText(repeats, true); }

// What reaches the file, stamps removed.
Lines written(const std::vector<Input>& inputs) {
    RepeatedLines repeats;
    Lines out;
    const auto add = [&out](const std::string& stamped) {
        // A count line looks like the one checked at the end of this file: a 23-character stamp
        // and a space, then the text and a newline, so substr drops the first 24 characters and
        // the last one. An empty result means nothing to report and is skipped.
        if (!stamped.empty()) out.push_back(stamped.substr(24, stamped.size() - 25));
    };
    for (const Input& input : inputs) {
        if (input.line.empty()) {
            add(repeats.endRun());
            continue;
        }
        // The count is added before the line itself, because a new line first closes the previous
        // run.
        auto step = repeats.take(input.line, noon + input.atMs);
        add(step.count);
        if (step.write) out.push_back(input.line);
    }
    return out;
}

TEST(RepeatedLines, ARunIsWrittenOnceAndCountedWhenItEndsOrOnceAMinute) {
    struct Case {
        const char* name;
        std::vector<Input> inputs;
        Lines expected;
    };
    std::vector<Input> everySecond;  // A at 0 s ... 149 s, then B at 150 s
    for (int s = 0; s < 150; ++s) everySecond.push_back({"A", s * 1000});
    everySecond.push_back({"B", 150'000});

    // In the 150 s case, A at 0 s is written and its 149 repeats are flushed as 60 at 60 s, 60 at
    // 120 s and the last 29 when B arrives. A clock set back by an hour flushes the pending count
    // at once.
    const Case cases[] = {
        {"different lines", {{"A", 0}, {"B", 1}, {"C", 2}}, {"A", "B", "C"}},
        {"interleaved lines are not a run", {{"A", 0}, {"B", 1}, {"A", 2}, {"B", 3}}, {"A", "B", "A", "B"}},
        {"a run ended by another line", {{"A", 0}, {"A", 1}, {"A", 2}, {"B", 3}}, {"A", count(2), "B"}},
        {"runs one after another", {{"A", 0}, {"A", 1}, {"B", 2}, {"B", 3}, {"B", 4}, {"A", 5}},
         {"A", count(1), "B", count(2), "A"}},
        {"a prefix is another line", {{"A", 0}, {"A ", 1}, {"A", 2}}, {"A", "A ", "A"}},
        {"a minute into a run", {{"A", 0}, {"A", 59'999}, {"A", 60'000}, {"A", 60'001}, {"B", 60'002}},
         {"A", count(2), again(1), "B"}},
        {"every second for 150 s", everySecond, {"A", count(60), again(60), again(29), "B"}},
        {"ended from outside", {{"A", 0}, {"A", 1}, {"", 2}, {"A", 3}, {"A", 4}}, {"A", count(1), "A"}},
        {"ended with nothing to count", {{"A", 0}, {"", 1}, {"A", 2}}, {"A", "A"}},
        {"a clock set back counts at once", {{"A", 0}, {"A", -3'600'000}, {"A", -3'599'999}, {"B", 0}},
         {"A", count(1), again(1), "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.inputs), c.expected);
    }
}

// The count line carries the time of the last repeat it counts (09:00:01.250), not the time of the
// line that ended the run (09:00:07).
TEST(RepeatedLines, TheCountIsStampedWithTheLastRepeatItCounts) {
    RepeatedLines repeats;
    EXPECT_TRUE(repeats.take("[uplink] 忽略下行二进制帧 10 字节", test::localMs(2025, 3, 10, 9)).write);
    EXPECT_FALSE(repeats.take("[uplink] 忽略下行二进制帧 10 字节", test::localMs(2025, 3, 10, 9, 0, 1, 250)).write);
    auto step = repeats.take("[app] 下一行", test::localMs(2025, 3, 10, 9, 0, 7));
    EXPECT_TRUE(step.write);
    EXPECT_EQ(step.count, "2025-03-10 09:00:01.250 ──── 上一行重复 1 次 ────\n");
}

}  // namespace
}  // namespace tabloom
