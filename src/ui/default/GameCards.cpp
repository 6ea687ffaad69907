/*
 * Decides which cards the default game page shows, and in what order, from a plain GameCardInput.
 * It also decides which first-use guide card, if any, goes with the floating window.
 * platformFamily sorts a platform key into one of four families, and both gameCards and
 * pipGuideCardFor read it, so a key's family settles most of the list. The name functions turn the
 * enums into the strings the view state carries.
 */
#include "ui/default/GameCards.h"

#include "core/AppSettings.h"
#include "core/GameCatalog.h"

namespace tabloom {

// The checks run in this order, so a key found in more than one set takes the first family that
// matches. A key found in none of the sets counts as holdem.
PlatformFamily platformFamily(const std::string& platformKey) {
    if (GameCatalog::ddzPlatforms().contains(platformKey)) return PlatformFamily::ddz;
    if (AppSettings::pineapplePlatforms().contains(platformKey)) return PlatformFamily::pineapple;
    if (GameCatalog::mahjongPlatforms().contains(platformKey)) return PlatformFamily::mahjong;
    return PlatformFamily::holdem;
}

std::string gameCardName(GameCard card) {
    switch (card) {
        case GameCard::banners: return "banners";
        case GameCard::platform: return "platform";
        case GameCard::tableSetup: return "tableSetup";
        case GameCard::control: return "control";
        case GameCard::guide: return "guide";
        case GameCard::adviceModel: return "adviceModel";
        case GameCard::pineapple: return "pineapple";
        case GameCard::squid: return "squid";
        case GameCard::logReport: return "logReport";
        case GameCard::rawAdvice: return "rawAdvice";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "";
}

std::string pipGuideCardName(PipGuideCard card) {
    switch (card) {
        case PipGuideCard::block: return "pipGuideCard";
        case PipGuideCard::strip: return "pipStripGuideCard";
        case PipGuideCard::ddz: return "pipDdzGuideCard";
        case PipGuideCard::majsoul: return "pipMajsoulGuideCard";
    }
    return "";
}

// Yields nothing while the floating window is down. Otherwise the family picks which done-flag is
// read: for example, a pineapple platform whose strip flag is still false gives the strip card.
std::optional<PipGuideCard> pipGuideCardFor(const GameCardInput& input) {
    if (!input.pipActive) return std::nullopt;
    const PipGuideFlags& done = input.guidesDone;
    switch (platformFamily(input.platform)) {
        case PlatformFamily::ddz: return done.ddz ? std::nullopt : std::optional(PipGuideCard::ddz);
        case PlatformFamily::pineapple: return done.strip ? std::nullopt : std::optional(PipGuideCard::strip);
        case PlatformFamily::mahjong: return done.majsoul ? std::nullopt : std::optional(PipGuideCard::majsoul);
        case PlatformFamily::holdem: return done.block ? std::nullopt : std::optional(PipGuideCard::block);
    }
    return std::nullopt;
}

std::vector<GameCard> gameCards(const GameCardInput& input) {
    const PlatformFamily family = platformFamily(input.platform);
    const bool holdem = family == PlatformFamily::holdem;
    // banners, control and logReport are pushed for every input, and the rest depend on the input;
    // push order is the page order.
    std::vector<GameCard> cards{GameCard::banners};
    if (input.gameOpen) cards.push_back(GameCard::platform);
    if (holdem) cards.push_back(GameCard::tableSetup);
    cards.push_back(GameCard::control);
    // The guide slot uses the same rule as the guide card itself, so the slot and guideCard cannot
    // disagree.
    if (pipGuideCardFor(input)) cards.push_back(GameCard::guide);
    if (holdem) cards.push_back(GameCard::adviceModel);
    if (family == PlatformFamily::pineapple) cards.push_back(GameCard::pineapple);
    // The key itself, not the family.
    if (input.platform == "wpk" || input.platform == "aa") cards.push_back(GameCard::squid);
    cards.push_back(GameCard::logReport);
    // All three must hold. Example: a holdem key other than "wpk" or "aa", game open, window up,
    // guide not done and a development environment with advice gives banners, platform,
    // tableSetup, control, guide, adviceModel, logReport, rawAdvice.
    if (input.environment != "production" && family != PlatformFamily::mahjong && !input.advice.empty())
        cards.push_back(GameCard::rawAdvice);
    return cards;
}

}  // namespace tabloom
