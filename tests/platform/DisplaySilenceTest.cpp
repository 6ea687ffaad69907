#include "platform/DisplaySilence.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using plat::DisplaySilence;

// A display is silent only when a question went unanswered through the
// bound, heard at a later ask, with no answer between; a display that
// answers within the bound, however late (a slowed X server, or a
// watchdog that woke late and finds the answer waiting), never is.
TEST(DisplaySilence, ADisplayIsSilentOnlyWhenUnansweredThroughTheBound) {
    using Ask = std::pair<int, std::optional<bool>>;  // ms since the first ask, what it brought
    const struct {
        const char* name;
        std::vector<Ask> asks;
        bool silent;
        int unansweredMs;
    } cases[] = {
        {"answers at once", {{0, true}}, false, 0},
        {"unanswered at one ask only", {{0, false}}, false, 0},
        {"unanswered 100 ms, then answers", {{0, false}, {100, false}, {120, true}}, false, 0},
        {"answers after 480 ms of looks", {{0, false}, {240, false}, {480, true}}, false, 0},
        {"unanswered 499 ms", {{0, false}, {499, false}}, false, 499},
        {"unanswered through the bound", {{0, false}, {200, false}, {500, false}}, true, 500},
        {"one late look, still unanswered", {{0, false}, {900, false}}, true, 900},
        {"one late look, the answer waiting", {{0, false}, {900, true}}, false, 0},
        {"an answer between starts the count again", {{0, false}, {300, true}, {400, false}, {800, false}}, false, 400},
        {"cannot tell: what was heard stands", {{0, false}, {600, std::nullopt}}, false, 0},
        {"cannot tell, then unanswered", {{0, false}, {300, std::nullopt}, {600, false}}, true, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DisplaySilence silence(500ms, 200ms);
        const auto start = std::chrono::steady_clock::time_point() + 1h;
        for (const auto& [at, answered] : c.asks) silence.heard(start + std::chrono::milliseconds(at), answered);
        EXPECT_EQ(silence.silent(), c.silent);
        EXPECT_EQ(silence.unansweredFor(), std::chrono::milliseconds(c.unansweredMs));
    }
}

// An open question is asked at every look; an answered one is asked anew
// only after a while, so a working display is not flooded with clients.
TEST(DisplaySilence, AnOpenQuestionIsDueAtOnceAnAnsweredOneAfterAWhile) {
    DisplaySilence silence(500ms, 200ms);
    const auto start = std::chrono::steady_clock::time_point() + 1h;
    EXPECT_TRUE(silence.due(start)) << "never asked";
    silence.heard(start, false);
    EXPECT_TRUE(silence.due(start + 1ms));
    silence.heard(start + 10ms, true);
    EXPECT_TRUE(silence.answered());
    EXPECT_FALSE(silence.due(start + 209ms));
    EXPECT_TRUE(silence.due(start + 210ms));
}

}  // namespace
}  // namespace tabloom
