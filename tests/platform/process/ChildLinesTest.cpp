/*
 * Checks ChildLines, which takes a child's output in the chunks the pipe gave and hands each line
 * on to a callback. It keeps as its reason the text after the prefix of the last line that starts
 * with it. The cases fix how lines split across reads are joined, how control characters and NULs
 * turn into spaces, and how over-long lines and reasons are cut.
 */
#include "platform/process/ChildLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabloom::plat {
namespace {

// What one feed produced: every line passed to the callback in order, and the reason read once the
// end was reported.
struct Fed {
    std::vector<std::string> forwarded;
    std::string reason;
};

// `chunks` as they came out of the pipe, then the child's end.
Fed feed(const std::vector<std::string>& chunks) {
    Fed fed;
    // emplace_back builds a std::string from each string_view, so the forwarded lines are kept as
    // copies.
    ChildLines lines("tabloom_broadcast: ", [&](std::string_view line) { fed.forwarded.emplace_back(line); });
    for (const auto& chunk : chunks) lines.feed(chunk);
    // finish comes after the last chunk, so a final line with no newline is still forwarded with
    // one added and can still set the reason.
    lines.finish();
    fed.reason = lines.reason();
    return fed;
}

TEST(ChildLines, EveryLineGoesOnAndTheLastReasonIsKeptAsPlainText) {
    // The prefix plus lineLimit x's is longer than lineLimit, so the line is forwarded as its
    // first lineLimit bytes, then the rest with the newline. The reason comes only from the later
    // "x" line.
    const std::string longLine = "tabloom_broadcast: " + std::string(ChildLines::lineLimit, 'x');
    const std::string chinese = "tabloom_broadcast: " + std::string(200, 'a') + std::string(100, '\0') + "屏幕共享已取消";
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> forwarded;
        std::string reason;
    };
    const Case cases[] = {
        {"a reason among other lines, split across reads",
         {"[x11] starting\ntabloom_", "broadcast: first\nother\ntabloom_broadcast: X display \":9\" cannot", " be opened\n"},
         {"[x11] starting\n", "tabloom_broadcast: first\n", "other\n", "tabloom_broadcast: X display \":9\" cannot be opened\n"},
         "X display \":9\" cannot be opened"},
        {"no reason", {"plain\n"}, {"plain\n"}, ""},
        {"the last line without its newline", {"tabloom_broadcast: gone"}, {"tabloom_broadcast: gone\n"}, "gone"},
        {"the prefix only in the middle of a line", {"said tabloom_broadcast: no\n"}, {"said tabloom_broadcast: no\n"}, ""},
        {"control characters become spaces", {"tabloom_broadcast: a\tb\x1b[31mc\r\n"}, {"tabloom_broadcast: a\tb\x1b[31mc\r\n"},
         "a b [31mc"},
        {"a line past the limit goes on in pieces; its rest is no reason",
         {longLine + "\ntabloom_broadcast: x\n"},
         {longLine.substr(0, ChildLines::lineLimit), longLine.substr(ChildLines::lineLimit) + "\n", "tabloom_broadcast: x\n"},
         "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fed fed = feed(c.chunks);
        EXPECT_EQ(fed.forwarded, c.forwarded);
        EXPECT_EQ(fed.reason, c.reason);
    }

    // A long reason is cut where no character is split.
    const Fed cut = feed({"tabloom_broadcast: " + std::string(ChildLines::reasonLimit - 1, 'a') + "屏\n"});
    // Adding a three-byte UTF-8 character after reasonLimit - 1 bytes would pass reasonLimit, so
    // the whole character is dropped and only the a's remain.
    EXPECT_EQ(cut.reason, std::string(ChildLines::reasonLimit - 1, 'a'));
    const Fed padded = feed({chinese + "\n"});
    EXPECT_EQ(padded.reason, std::string(200, 'a') + std::string(100, ' ') + "屏幕共享已取消");
}

}  // namespace
}  // namespace tabloom::plat
