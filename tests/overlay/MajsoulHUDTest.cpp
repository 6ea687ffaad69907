#include "overlay/MajsoulHUD.h"

#include <gtest/gtest.h>

namespace tabloom {
namespace {

using Lines = std::vector<std::string>;

TEST(MajsoulHUD, BlockLines) {
    struct Case {
        std::string headline;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"立直", {"立直"}},
        {"立直·打 5万", {"立直", "打 5万"}},
        {" 立直 ·\t打 5万\t· ", {"立直", "打 5万"}},  // blanks and tabs trimmed, empty pieces dropped
        {"··立直··", {"立直"}},
        {"打 5万（向听 1）·听 3 张", {"打 5万", "（向听 1）", "听 3 张"}},
        {"打 5万 （向听 1）（剩 4）", {"打 5万", "（向听 1）（剩 4）"}},  // only the first parenthesis splits
        {"（向听 1）打 5万", {"（向听 1）打 5万"}},  // a piece opened by the parenthesis stays whole
        {"打 5万(向听 1)", {"打 5万(向听 1)"}},  // an ASCII parenthesis does not split
        {"立直\n·打", {"立直\n", "打"}},  // line breaks are not trimmed here
    };
    for (const Case& c : cases) EXPECT_EQ(MajsoulHUD::blockLines(c.headline), c.lines) << c.headline;
}

TEST(MajsoulHUD, MainLine) {
    struct Case {
        std::string main, text, line;
    } cases[] = {
        {"立直", "别的", "立直"},
        {" \t立直\r\n", "别的", "立直"},  // main loses line breaks too
        {" \n\t", "\n\n 打 5万 \n第二行", "打 5万"},
        {"", "打 5万\u2028第二行", "打 5万"},
        {"", "", ""},
        {"", "\n\r\n", ""},
        {"", "   \n第二行", ""},  // a first line of blanks alone gives nothing
    };
    for (const Case& c : cases) EXPECT_EQ(MajsoulHUD::mainLine(c.main, c.text), c.line) << c.main << "|" << c.text;
}

}  // namespace
}  // namespace tabloom
