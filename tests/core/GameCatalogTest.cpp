/*
 * Checks the game catalog's helpers: parsing and joining comma-separated platform lists, filtering
 * games by an open platform set, resolving a requested platform against that set, and the title
 * and count texts. The last test covers AppInfo's bundle reads.
 */
#include "core/GameCatalog.h"

#include <gtest/gtest.h>

#include "core/AppInfo.h"
#include "support/ScopedBundle.h"

namespace tabloom {
namespace {

// Flattens games into id:platformKey strings in the catalog's order, one per platform each game
// keeps, so filtering and ordering can be compared as plain lists.
std::vector<std::string> keysOf(const std::vector<Game>& games) {
    std::vector<std::string> keys;
    for (const Game& game : games)
        for (const GamePlatform& platform : game.platforms) keys.push_back(game.id + ":" + platform.key);
    return keys;
}

TEST(GameCatalog, ParseTrimsBlanksAndTabsOnlyAndReadsWhatJoinedWrites) {
    EXPECT_EQ(GameCatalog::parse("wpk, \taa\t ,,hh"), (PlatformSet{"wpk", "aa", "hh"}));
    EXPECT_EQ(GameCatalog::parse(""), PlatformSet{});
    // Only blanks and tabs are trimmed, so the newline stays in the key, and matching is
    // case-sensitive, so WPK is a separate entry.
    EXPECT_EQ(GameCatalog::parse("wpk\n,WPK"), (PlatformSet{"wpk\n", "WPK"}));
    // What the logs write reads back as the same set; a server's list keeps its order.
    const PlatformSet open{"wpk", "aa", "hh"};
    // A set joins in sorted order, which is why wpk comes last.
    EXPECT_EQ(GameCatalog::joined(open), "aa,hh,wpk");
    EXPECT_EQ(GameCatalog::parse(GameCatalog::joined(open)), open);
    EXPECT_EQ(GameCatalog::joined(std::vector<std::string>{"wpk", "aa"}), "wpk,aa");
    EXPECT_EQ(GameCatalog::joined(PlatformSet{}), "");
}

TEST(GameCatalog, OpenSetFilters) {
    struct Case {
        PlatformSet open;
        std::vector<std::string> games;
        std::string defaultPlatform;
    };
    // The expected lists follow the catalog's order, not the set's, and drop platforms a game does
    // not offer. In every case the default is the first key keysOf lists, or wpk when it lists
    // none.
    const Case cases[] = {
        {{"hh", "jj"}, {"pineapple:hh", "ddz:jj"}, "hh"},
        {{}, {}, "wpk"},
        {{"majsoul", "aa", "wpk"}, {"holdem:wpk", "holdem:aa", "mahjong:majsoul"}, "wpk"},
        {{"unknown"}, {}, "wpk"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(keysOf(GameCatalog::openGames(test.open)), test.games);
        EXPECT_EQ(GameCatalog::defaultPlatform(test.open), test.defaultPlatform);
    }
}

TEST(GameCatalog, ResolveAndLookups) {
    // A requested platform is kept only when it is open; otherwise the result comes from the open
    // set, and is wpk when that set is empty.
    EXPECT_EQ(GameCatalog::resolvePlatform("aa", {"wpk"}), "wpk");
    EXPECT_EQ(GameCatalog::resolvePlatform(std::nullopt, {"majsoul"}), "majsoul");
    EXPECT_EQ(GameCatalog::resolvePlatform("jj", {}), "wpk");
    EXPECT_EQ(GameCatalog::resolvePlatform("zzz", {"hh"}), "hh");
    EXPECT_EQ(GameCatalog::resolvePlatform("aa", {"aa", "wpk"}), "aa");

    EXPECT_FALSE(GameCatalog::openGameById("holdem", {"hh"}));
    auto holdem = GameCatalog::openGameById("holdem", {"aa"});
    ASSERT_TRUE(holdem);
    EXPECT_EQ(holdem->platforms, (std::vector<GamePlatform>{{"aa", "AaPoker"}}));
    EXPECT_FALSE(GameCatalog::openGameById("chess", {"wpk"}));
    EXPECT_EQ(GameCatalog::openGame("ypk", {"ypk", "hh"})->id, "pineapple");
    EXPECT_FALSE(GameCatalog::openGame("ypk", {"hh"}));

    EXPECT_EQ(GameCatalog::platformTitle("hh"), "HH 菠萝");
    EXPECT_EQ(GameCatalog::platformTitle("nope"), "nope");
    EXPECT_FALSE(GameCatalog::serverPlatformKeys().contains("jj"));
    EXPECT_EQ(GameCatalog::serverPlatformKeys(), (PlatformSet{"wpk", "aa", "ypk", "hh", "majsoul"}));
}

TEST(GameCatalog, CountText) {
    // Zero to ten come back as words; anything else, including 11 and negatives, comes back as
    // digits.
    const std::pair<int, const char*> cases[] = {{0, "零"}, {2, "两"}, {6, "六"}, {10, "十"}, {11, "11"}, {-1, "-1"}, {123, "123"}};
    for (const auto& [n, text] : cases) EXPECT_EQ(GameCatalog::countText(n), text) << n;
}

TEST(AppInfo, VersionAndBuildFallBackToDashes) {
    {
        // The build is stored as an integer rather than a string, so it reads as dashes. The inner
        // scope ends this bundle before an empty one is set.
        test::ScopedBundle bundle({{"CFBundleShortVersionString", std::string("2.3.1")}, {"CFBundleVersion", std::int64_t{7}}});
        EXPECT_EQ(AppInfo::version(), "2.3.1");
        EXPECT_EQ(AppInfo::build(), "--");
    }
    test::ScopedBundle bundle({});
    EXPECT_EQ(AppInfo::version(), "--");
}

}  // namespace
}  // namespace tabloom
