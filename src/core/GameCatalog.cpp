/*
 * Holds the fixed table of games, each with an id, a title, a one-character mark and its
 * platforms, and answers lookups relative to a set of open platform keys. Most lookups go through
 * openGames, which copies each game with only its open platforms and drops games left with none.
 * Catalog order therefore decides which game and platform come first. The process-wide open set
 * starts as the intersection of two comma-separated build settings, read once through parse;
 * joined writes key lists back in the same comma form.
 */
#include "core/GameCatalog.h"

#include <algorithm>
#include <iterator>

#include "shared/BuildEnvironment.h"

namespace tabloom {

std::string Game::platformTitles(const std::string& separator) const {
    std::string text;
    // The separator goes only between titles: platforms titled A and B with ", " give "A, B", and
    // a game with no platforms gives an empty string.
    for (const auto& platform : platforms) text += (text.empty() ? "" : separator) + platform.title;
    return text;
}

std::vector<std::string> Game::platformTitleList() const {
    std::vector<std::string> titles;
    for (const auto& platform : platforms) titles.push_back(platform.title);
    return titles;
}

}  // namespace tabloom

namespace tabloom::GameCatalog {

const std::vector<Game>& all() {
    // A function-local static is built on first use, which C++ makes thread-safe. The order
    // written here is the order every lookup reports.
    static const std::vector<Game> games{
        {"holdem", "德州扑克", "德", {{"wpk", "WePoker"}, {"aa", "AaPoker"}}},
        {"pineapple", "大菠萝", "菠", {{"ypk", "鱼扑克"}, {"hh", "HH 菠萝"}}},
        {"ddz", "斗地主", "斗", {{"jj", "JJ 斗地主"}}},
        {"mahjong", "麻将", "麻", {{"majsoul", "雀魂"}}},
    };
    return games;
}

const PlatformSet& ddzPlatforms() {
    static const PlatformSet keys{"jj"};
    return keys;
}

const PlatformSet& mahjongPlatforms() {
    static const PlatformSet keys{"majsoul"};
    return keys;
}

const PlatformSet& serverPlatformKeys() {
    // Every catalog key except those in ddzPlatforms. With the table above, that is five of the
    // six keys, the mahjong game's key included.
    static const PlatformSet keys = [] {
        PlatformSet result;
        for (const Game& game : all())
            for (const GamePlatform& platform : game.platforms)
                if (!ddzPlatforms().contains(platform.key)) result.insert(platform.key);
        return result;
    }();
    return keys;
}

std::string joined(const std::vector<std::string>& keys) {
    std::string text;
    for (const std::string& key : keys) text += (text.empty() ? "" : ",") + key;
    return text;
}

// A std::set iterates in sorted order, so this lists the keys sorted, not in catalog order.
std::string joined(const PlatformSet& keys) { return joined(std::vector<std::string>(keys.begin(), keys.end())); }

PlatformSet parse(const std::string& text) {
    PlatformSet result;
    std::size_t start = 0;
    // Runs up to and including the end of the text, trimming spaces and tabs and skipping empty
    // pieces. " a , ,b," gives {"a","b"}. An empty text makes one pass and gives an empty set.
    // Repeated keys collapse in the set.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(start, end - start);
        auto first = piece.find_first_not_of(" \t");
        if (first != std::string::npos) {
            auto last = piece.find_last_not_of(" \t");
            result.insert(piece.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return result;
}

std::string platformTitle(const std::string& key) {
    for (const Game& game : all())
        for (const GamePlatform& platform : game.platforms)
            if (platform.key == key) return platform.title;
    // An unknown key is returned unchanged as its own title.
    return key;
}

std::vector<Game> openGames(const PlatformSet& open) {
    std::vector<Game> result;
    for (const Game& game : all()) {
        // Keeps id, title and mark; the platforms are filtered below, in catalog order.
        Game kept{game.id, game.title, game.mark, {}};
        std::copy_if(game.platforms.begin(), game.platforms.end(), std::back_inserter(kept.platforms),
                     [&](const GamePlatform& platform) { return open.contains(platform.key); });
        if (!kept.platforms.empty()) result.push_back(std::move(kept));
    }
    return result;
}

std::optional<Game> openGame(const std::string& platformKey, const PlatformSet& open) {
    // The first open game listing the key wins. It is moved out of the temporary list from
    // openGames, which is discarded anyway.
    for (Game& game : openGames(open))
        for (const GamePlatform& platform : game.platforms)
            if (platform.key == platformKey) return std::move(game);
    return std::nullopt;
}

std::optional<Game> openGameById(const std::string& id, const PlatformSet& open) {
    for (Game& game : openGames(open))
        if (game.id == id) return std::move(game);
    return std::nullopt;
}

std::string defaultPlatform(const PlatformSet& open) {
    auto games = openGames(open);
    // With nothing open, the fixed key here is returned without being checked against `open`.
    // Otherwise the result is the first open platform of the first open game.
    return games.empty() ? "wpk" : games.front().platforms.front().key;
}

std::string resolvePlatform(const std::optional<std::string>& key, const PlatformSet& open) {
    // A key is kept only if some open game lists it. An absent, unknown or closed key falls to the
    // default: with only the mahjong game's key open, every other key resolves to that one.
    if (key && openGame(*key, open)) return *key;
    return defaultPlatform(open);
}

std::string countText(int n) {
    // A count of things reads "两", not "二" ("两个平台").
    static const char* const digits[] = {"零", "一", "两", "三", "四", "五", "六", "七", "八", "九", "十"};
    // Only 0 to 10 have table entries, and 2 maps to its measure-word form. 11 gives "11" and -1
    // gives "-1".
    if (n >= 0 && n <= 10) return digits[n];
    return std::to_string(n);
}

PlatformSet& openPlatformKeys() {
    static PlatformSet keys = [] {
        PlatformSet supported = parse(BuildEnvironment::string("TabloomSupportedPlatforms"));
        PlatformSet open = parse(BuildEnvironment::string("TabloomOpenPlatforms"));
        PlatformSet both;
        // std::set keeps both lists sorted, as set_intersection requires. A key named in only one
        // of the two settings stays closed.
        std::set_intersection(supported.begin(), supported.end(), open.begin(), open.end(),
                              std::inserter(both, both.end()));
        return both;
    }();
    return keys;
}

}  // namespace tabloom::GameCatalog
