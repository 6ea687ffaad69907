#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tabloom {

// What most rules of the game page follow: the family of the current
// platform, not the page's game.
enum class PlatformFamily { holdem, pineapple, ddz, mahjong };

PlatformFamily platformFamily(const std::string& platformKey);

// The cards of the game page, in page order.
enum class GameCard { banners, platform, tableSetup, control, guide, adviceModel, pineapple, squid, logReport, rawAdvice };

// The first-use guide of each family's floating window.
enum class PipGuideCard { block, strip, ddz, majsoul };

struct PipGuideFlags {
    bool block = false;
    bool strip = false;
    bool ddz = false;
    bool majsoul = false;
};

struct GameCardInput {
    std::string platform;
    // The page's game is among the open games.
    bool gameOpen = false;
    bool pipActive = false;
    PipGuideFlags guidesDone;
    // The build's "TabloomEnvironment".
    std::string environment;
    std::string advice;
};

std::string gameCardName(GameCard card);
std::string pipGuideCardName(PipGuideCard card);

// The guide card shown while the window is up and its family's guide is not done.
std::optional<PipGuideCard> pipGuideCardFor(const GameCardInput& input);
std::vector<GameCard> gameCards(const GameCardInput& input);

}  // namespace tabloom
