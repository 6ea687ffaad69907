#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tabloom {

struct GamePlatform {
    std::string key;
    std::string title;
    bool operator==(const GamePlatform&) const = default;
};

struct Game {
    std::string id;
    std::string title;
    std::string mark;
    std::vector<GamePlatform> platforms;
    bool operator==(const Game&) const = default;

    // The platforms' titles in order, between `separator`s.
    std::string platformTitles(const std::string& separator) const;
    std::vector<std::string> platformTitleList() const;
};

using PlatformSet = std::set<std::string>;

// The fixed catalog of games and their platforms, and lookups over an open set.
namespace GameCatalog {

const std::vector<Game>& all();
const PlatformSet& ddzPlatforms();
const PlatformSet& mahjongPlatforms();
// Every catalog key whose availability the server's list decides.
const PlatformSet& serverPlatformKeys();

PlatformSet parse(const std::string& text);
// The keys in order between commas, as `parse` reads them.
std::string joined(const std::vector<std::string>& keys);
std::string joined(const PlatformSet& keys);
std::string platformTitle(const std::string& key);
std::vector<Game> openGames(const PlatformSet& open);
std::optional<Game> openGame(const std::string& platformKey, const PlatformSet& open);
std::optional<Game> openGameById(const std::string& id, const PlatformSet& open);
std::string defaultPlatform(const PlatformSet& open);
std::string resolvePlatform(const std::optional<std::string>& key, const PlatformSet& open);
// A count before a measure word: "两" for 2, Chinese numerals to ten, digits beyond.
std::string countText(int n);

// The process-wide open set; main thread only. Starts as the build's
// supported list intersected with its open list.
PlatformSet& openPlatformKeys();

}  // namespace GameCatalog
}  // namespace tabloom
