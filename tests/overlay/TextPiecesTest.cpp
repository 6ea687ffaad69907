#include "overlay/TextPieces.h"

#include <gtest/gtest.h>

namespace tabloom {
namespace {

TEST(TextPiecesTest, EveryLineBreakOfTheTextRulesBecomesTheOneGiven) {
    struct Case {
        std::string text;
        std::string uniform;
    } cases[] = {
        {"a\nb", "a|b"},
        {"a\rb", "a|b"},
        {"a\vb", "a|b"},
        {"a\fb", "a|b"},
        {"a\u0085b", "a|b"},
        {"a\u2028b", "a|b"},
        {"a\u2029b", "a|b"},
        {"a\r\nb", "a|b"},      // one break, not an empty line
        {"a\n\rb", "a||b"},     // two breaks
        {"a\r\n\r\nb", "a||b"},
        {"\n一\t二\n", "|一\t二|"},  // a tab is no break
        {"", ""},
        {"\xE2\x80", "\xE2\x80"},  // a cut sequence passes as it is
    };
    for (const Case& c : cases) EXPECT_EQ(TextPieces::withLineBreaksAs(c.text, "|"), c.uniform) << c.uniform;
}

}  // namespace
}  // namespace tabloom
