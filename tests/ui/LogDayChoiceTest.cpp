/*
 * Tests two helpers. LogDayChoice keeps a chosen log day across a reload and turns it into a short
 * label. SupportLink turns only a bracketed text with a web address into a link; any other input
 * comes back unchanged.
 */
#include <gtest/gtest.h>

#include "ui/common/LogDayChoice.h"
#include "ui/common/SupportLink.h"

namespace tabloom {
namespace {

using Days = std::vector<std::string>;

// Days are listed newest first. settle keeps the chosen day only if it is still in the list.
// Otherwise it falls back to the first entry. An empty list gives no day at all, whatever was
// chosen.
TEST(LogDayChoice, AReloadKeepsAListedDayElseTakesTheNewest) {
    const Days days{"2026-12-14", "2026-12-13", "2026-12-11"};
    EXPECT_EQ(LogDayChoice::settle(days, std::string("2026-12-13")), "2026-12-13");
    EXPECT_EQ(LogDayChoice::settle(days, std::string("2026-12-01")), "2026-12-14");
    EXPECT_EQ(LogDayChoice::settle(days, std::nullopt), "2026-12-14");
    EXPECT_EQ(LogDayChoice::settle({}, std::string("2026-12-13")), std::nullopt);
}

// A day that is not listed, or no day, shows the prompt instead of a label.
TEST(LogDayChoice, TheLabelIsTheLastFiveCharactersOfAListedDay) {
    const Days days{"2026-12-14", "2026-12-13"};
    EXPECT_EQ(LogDayChoice::label(days, std::string("2026-12-13")), "12-13");
    EXPECT_EQ(LogDayChoice::label(days, std::string("2026-01-02")), "请选择");
    EXPECT_EQ(LogDayChoice::label(days, std::nullopt), "请选择");
    // shortDay keeps a text of five characters or fewer as it is. It counts characters, not bytes,
    // so "日志2026年12月" keeps its last five: "6年12月".
    EXPECT_EQ(LogDayChoice::shortDay("12-3"), "12-3");
    EXPECT_EQ(LogDayChoice::shortDay("日志2026年12月"), "6年12月");
}

TEST(SupportLink, OnlyAWebAddressBecomesALink) {
    EXPECT_EQ(SupportLink::parse("如需人工处理可前往 [help.example](https://help.example/x) 在线客服"),
              (SupportLink{"如需人工处理可前往 ", "help.example", "https://help.example/x", " 在线客服"}));
    // For each rejected input, the whole text stays in before and no address is set. Rejected
    // inputs include a file or script target, an empty target, no brackets at all, and an http
    // scheme with no host.
    for (const std::string text : {"前往 [x](file:///etc/passwd) 客服", "前往 [x](javascript:alert(1)) 客服",
                                   "前往 [x]() 客服", "没有链接", "前往 [x](http:no-host) 客服"}) {
        const auto link = SupportLink::parse(text);
        EXPECT_EQ(link.before, text);
        EXPECT_TRUE(link.address.empty()) << text;
    }
    // The scheme check ignores letter case, and only web schemes pass.
    EXPECT_TRUE(isWebAddress("HTTP://a.example"));
    EXPECT_FALSE(isWebAddress("ftp://a.example"));
}

}  // namespace
}  // namespace tabloom
