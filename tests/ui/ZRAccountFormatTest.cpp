/*
 * Checks ZRAccountFormat, which turns a ZRBalance (known flag, gas, cost per hand) into chip and
 * hand-count text through a number writer passed in by the caller. Also checks ZRRoute, a value
 * naming a ZR screen that supports equality, hashing, a string key and a view name.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "ui/CommaGrouped.h"
#include "ui/zr/ZRAccountFormat.h"
#include "ui/zr/ZRRoute.h"

namespace tabloom {
namespace {

using test::commaGrouped;

// An unknown balance shows a dash. A cost of zero or less shows the gas itself. Otherwise the chip
// shows gas divided by cost, truncated: 1000 / 3 = 333, 2 / 3 = 0, and -1000 / 3 = -333.
TEST(ZRAccountFormat, ChipTexts) {
    struct Case {
        ZRBalance balance;
        std::string chip;
    };
    const Case cases[] = {
        {{false, 12345, 3}, "算力 —"},
        {{false, 0, 0}, "算力 —"},
        {{true, 12345, 0}, "算力 12,345"},
        {{true, 12345, -5}, "算力 12,345"},
        {{true, 1000, 3}, "约 333 手"},
        {{true, 2, 3}, "约 0 手"},
        {{true, 3000000, 1}, "约 3,000,000 手"},
        // A debt counts toward zero, not down.
        {{true, -1000, 3}, "约 -333 手"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZRAccountFormat::chip(c.balance, commaGrouped), c.chip)
            << c.balance.gasKnown << " " << c.balance.gas << "/" << c.balance.handCost;
}

// 12345 / 10 gives 1234 hands, written as "1,234". A zero cost or an unknown balance gives no
// value.
TEST(ZRAccountFormat, HandsOnlyWithAKnownBalanceAndAPositiveCost) {
    EXPECT_EQ(ZRAccountFormat::hands({true, 12345, 10}, commaGrouped), "1,234");
    EXPECT_EQ(ZRAccountFormat::hands({true, 12345, 0}, commaGrouped), std::nullopt);
    EXPECT_EQ(ZRAccountFormat::hands({false, 12345, 10}, commaGrouped), std::nullopt);
}

// A null writer falls back to plain digits, as zrPlainNumber does.
TEST(ZRAccountFormat, PlainWriterLeavesNumbersUngrouped) {
    EXPECT_EQ(ZRAccountFormat::chip({true, 12345, 0}, zrPlainNumber), "算力 12345");
    EXPECT_EQ(ZRAccountFormat::number(1234567, nullptr), "1234567");
}

// Two "holdem" routes are equal and hash alike, so the five inserted routes collapse to four.
TEST(ZRRoute, EqualityAndHash) {
    EXPECT_EQ(ZRRoute::game("holdem"), ZRRoute::game("holdem"));
    EXPECT_NE(ZRRoute::game("holdem"), ZRRoute::game("pineapple"));
    EXPECT_NE(ZRRoute::account(), ZRRoute::feedback());
    EXPECT_EQ(std::hash<ZRRoute>{}(ZRRoute::game("holdem")), std::hash<ZRRoute>{}(ZRRoute::game("holdem")));
    const std::unordered_set<ZRRoute> routes{ZRRoute::game("holdem"), ZRRoute::game("pineapple"), ZRRoute::account(),
                                             ZRRoute::feedback(), ZRRoute::game("holdem")};
    EXPECT_EQ(routes.size(), 4u);
}

// Keys are "account", "feedback" or "game:" followed by a name. fromKey rejects an empty game
// name, a wrong case and any unknown prefix.
TEST(ZRRoute, KeysRoundTripAndNameTheirView) {
    struct Case {
        ZRRoute route;
        std::string key;
        std::string view;
    };
    const Case cases[] = {
        {ZRRoute::game("holdem"), "game:holdem", "ZRGamePageView"},
        {ZRRoute::account(), "account", "ZRAccountView"},
        {ZRRoute::feedback(), "feedback", "ZRFeedbackView"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.route.key(), c.key);
        EXPECT_EQ(ZRRoute::fromKey(c.key), c.route);
        EXPECT_EQ(c.route.viewName(), c.view);
    }
    for (const std::string bad : {"", "game:", "Account", "games:holdem", "lobby"})
        EXPECT_EQ(ZRRoute::fromKey(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace tabloom
