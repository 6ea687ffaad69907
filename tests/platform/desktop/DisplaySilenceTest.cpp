#include "platform/desktop/DisplaySilence.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using plat::DisplaySilence;

constexpr DisplaySilence::Bounds questionBounds{.silent = 500ms, .reaskAfter = 200ms, .lateLook = 100ms};

// A display is silent only when its connection broke, or a question went
// unanswered through the bound counting the time between looks that came
// on time: a display starved with everything else (the looks came late
// too) is slow, and one that answers, however late, never is.
TEST(DisplaySilence, ADisplayIsSilentOnlyWhenBrokenOrUnansweredThroughTheBoundOfOnTimeLooks) {
    using enum DisplaySilence::Heard;
    using Ask = std::pair<int, std::optional<DisplaySilence::Heard>>;  // ms since the first ask, what it brought
    const struct {
        const char* name;
        std::vector<Ask> asks;
        bool silent;
        int unansweredMs;
        int onTimeMs;
        int longestMs;
    } cases[] = {
        {"answers at once", {{0, answered}}, false, 0, 0, 0},
        {"unanswered at one ask only", {{0, unanswered}}, false, 0, 0, 0},
        {"unanswered 200 ms, then answers",
         {{0, unanswered}, {100, unanswered}, {200, unanswered}, {220, answered}}, false, 0, 0, 220},
        {"unanswered through the bound, each look on time",
         {{0, unanswered}, {100, unanswered}, {200, unanswered}, {300, unanswered}, {400, unanswered}, {500, unanswered}},
         true, 500, 500, 500},
        {"unanswered 900 ms across one late look: the machine's time",
         {{0, unanswered}, {900, unanswered}}, false, 900, 0, 900},
        {"a late look among on-time ones counts for nothing",
         {{0, unanswered}, {100, unanswered}, {200, unanswered}, {500, unanswered}, {600, unanswered}, {700, unanswered}},
         false, 700, 400, 700},
        {"on-time looks after a late one reach the bound",
         {{0, unanswered}, {100, unanswered}, {200, unanswered}, {500, unanswered}, {600, unanswered}, {700, unanswered},
          {800, unanswered}},
         true, 800, 500, 800},
        {"one late look, the answer waiting", {{0, unanswered}, {900, answered}}, false, 0, 0, 900},
        {"an answer between starts the count again",
         {{0, unanswered}, {100, unanswered}, {200, answered}, {400, unanswered}, {500, unanswered}}, false, 100, 100, 200},
        {"cannot tell: what was heard stands", {{0, unanswered}, {100, std::nullopt}}, false, 0, 0, 0},
        {"its connection broken", {{0, answered}, {200, broken}}, true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DisplaySilence silence(questionBounds);
        const auto start = std::chrono::steady_clock::time_point() + 1h;
        for (const auto& [at, heard] : c.asks) silence.heard(start + std::chrono::milliseconds(at), heard);
        EXPECT_EQ(silence.silent(), c.silent);
        EXPECT_EQ(silence.unansweredFor(), std::chrono::milliseconds(c.unansweredMs));
        EXPECT_EQ(silence.unansweredOnTime(), std::chrono::milliseconds(c.onTimeMs));
        EXPECT_EQ(silence.longestUnanswered(), std::chrono::milliseconds(c.longestMs));
    }
}

// An open question is asked at every look; an answered one is asked anew
// only after a while, so a working display is not flooded with clients.
TEST(DisplaySilence, AnOpenQuestionIsDueAtOnceAnAnsweredOneAfterAWhile) {
    DisplaySilence silence(questionBounds);
    const auto start = std::chrono::steady_clock::time_point() + 1h;
    EXPECT_TRUE(silence.due(start)) << "never asked";
    silence.heard(start, DisplaySilence::Heard::unanswered);
    EXPECT_TRUE(silence.due(start + 1ms));
    silence.heard(start + 10ms, DisplaySilence::Heard::answered);
    EXPECT_TRUE(silence.answered());
    EXPECT_FALSE(silence.due(start + 209ms));
    EXPECT_TRUE(silence.due(start + 210ms));
}

}  // namespace
}  // namespace tabloom
