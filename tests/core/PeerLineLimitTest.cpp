/*
 * Tests PeerLineLimit, which lets each kind of line through up to a budget per time window and
 * turns the rest into a count line. linesOf replays bursts through one limit and records, in
 * order, each count line take returns and each line it lets through. It runs drain wherever a
 * burst asks for it. Each case can therefore be written as the exact sequence of lines that would
 * reach the log.
 */
#include "core/PeerLineLimit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabloom {
namespace {

using Lines = std::vector<std::string>;

// `count` lines of `kind`, handed in `step` seconds apart from `at`; a kind
// "drain" ends the session instead.
struct Burst {
    std::string kind;
    double at;
    int count = 1;
    double step = 0;
    // The kind's budget per window, by default the limit's standard line count.
    int budget = PeerLineLimit::linesPerWindow;
};

std::string omitted(const std::string& kind, std::uint64_t n) { return PeerLineLimit::omittedText(kind, n); }

Lines linesOf(const std::vector<Burst>& bursts) {
    PeerLineLimit limit;
    Lines out;
    for (const Burst& burst : bursts) {
        if (burst.kind == "drain") {
            // Drain returns the counts still pending, which are written at the session's end.
            for (auto& line : limit.drain()) out.push_back(line);
            continue;
        }
        for (int i = 0; i < burst.count; ++i) {
            const auto step = limit.take(PeerLineKind{burst.kind, burst.budget}, burst.at + i * burst.step);
            // A returned count closes the previous window, so it is recorded before the line that
            // opened the new one.
            if (!step.count.empty()) out.push_back(step.count);
            if (step.write) out.push_back(burst.kind);
        }
    }
    return out;
}

Lines copies(const std::string& line, int times) { return Lines(static_cast<std::size_t>(times), line); }

Lines concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(PeerLineLimitTest, WritesTheFirstLinesOfAKindPerWindowAndCountsTheRest) {
    constexpr int n = PeerLineLimit::linesPerWindow;
    constexpr double window = PeerLineLimit::windowSeconds;
    struct Case {
        const char* name;
        std::vector<Burst> bursts;
        Lines expected;
    };
    // A window lasts windowSeconds from its first line. A take at or after that end, or at a time
    // before the window's start, closes it. A drain writes the pending counts, here "a" before
    // "b", without restarting the window, so lines after a drain in the same window are still
    // counted.
    const Case cases[] = {
        {"within the budget nothing is left out", {{"a", 0, n, 1}, {"drain", 0}}, copies("a", n)},
        {"the rest of the window is counted at the session's end",
         {{"a", 0, n + 1000, 0.01}, {"drain", 0}},
         concat({copies("a", n), {omitted("a", 1000)}})},
        {"the next window starts with the count of the last",
         {{"a", 0, n + 7, 1}, {"a", window, 2, 1}, {"drain", 0}},
         concat({copies("a", n), {omitted("a", 7)}, copies("a", 2)})},
        {"a window without left-out lines writes no count",
         {{"a", 0, 2, 1}, {"a", window + 5, 1}, {"drain", 0}},
         copies("a", 3)},
        {"kinds have budgets of their own",
         {{"a", 0, n + 3, 0.1}, {"b", 1, n + 4, 0.1}, {"drain", 0}},
         concat({copies("a", n), copies("b", n), {omitted("a", 3), omitted("b", 4)}})},
        {"a window ends a full window after its first line, not its last",
         {{"a", 0, n + 1, 10}, {"a", window - 0.001, 1}, {"a", window, 1}},
         concat({copies("a", n), {omitted("a", 2), "a"}})},
        {"a clock set back ends the window",
         {{"a", 100, n + 2, 0}, {"a", 50, 1}},
         concat({copies("a", n), {omitted("a", 2), "a"}})},
        {"a kind with a larger budget writes more",
         {{"a", 0, 30, 1, 25}, {"drain", 0}},
         concat({copies("a", 25), {omitted("a", 5)}})},
        {"a drain writes the count but leaves the window running",
         {{"a", 0, n + 1, 0}, {"drain", 0}, {"a", 1, n, 0}, {"drain", 0}, {"a", window, 1}},
         concat({copies("a", n), {omitted("a", 1), omitted("a", n), "a"}})},
    };
    for (const auto& c : cases) EXPECT_EQ(linesOf(c.bursts), c.expected) << c.name;
}

// An hour of a flood at any rate leaves a fixed number of lines per kind.
TEST(PeerLineLimitTest, AnHourOfFloodWritesABoundedNumberOfLines) {
    PeerLineLimit limit;
    std::size_t lines = 0;
    for (int i = 0; i < 3'600'000; ++i) {
        // One line every millisecond for an hour, with the kind left at its default budget.
        const auto step = limit.take(PeerLineKind{"unknown"}, i * 0.001);
        lines += (step.count.empty() ? 0 : 1) + (step.write ? 1 : 0);
    }
    lines += limit.drain().size();
    const auto windows = static_cast<std::size_t>(3600 / PeerLineLimit::windowSeconds);
    // Each window writes its budget plus one count line. The last window's count comes from drain.
    EXPECT_EQ(lines, windows * (PeerLineLimit::linesPerWindow + 1));
}

}  // namespace
}  // namespace tabloom
