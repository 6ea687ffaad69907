// The commands behind the game and platform choice, the advice model, the
// game-specific settings and the floating window's first-use guides.
#include "core/AppSettings.h"
#include "link/StreamUplink.h"
#include "overlay/OverlayController.h"
#include "platform/files/Defaults.h"
#include "session/AppModel.h"

namespace tabloom {
namespace {

// Defaults key for the last game entered, which rememberCurrentGame writes.
const std::string lastGameKey = "tabloom.lastGame";
// Defaults key for the stored wpk multiplier chain.
const std::string squidMultipliersKey = "tabloom.squid.multipliers";
// Defaults key for the aa multiplier table. It is removed when the table is cleared.
const std::string aaTableKey = "tabloom.squid.aa.multiplierTable";

// Copies each top-level field of a JSON object into GatewaySettings. Callers use it to send the
// gateway only the changed fields.
GatewaySettings gatewaySettings(const nlohmann::json& fields) {
    GatewaySettings settings;
    for (const auto& [key, value] : fields.items()) settings[key] = value;
    return settings;
}

}  // namespace

// The choice is stored at once. The active model follows directly only when no session runs;
// during a session the gateway's adviceModel message confirms it.
void AppModel::selectAdviceModel(AdviceModelSetting model) {
    if (model == *selectedAdviceModel) return;
    const std::string raw(model.rawValue());
    selectedAdviceModel = model;
    services_.defaults->set(adviceModelKey, raw);
    if (!*sessionID) activeAdviceModel = model;
    log_.log("AI档位 → " + raw + "(" + (model == AdviceModelSetting::veskox ? "强力" : "普通") + ")");
    // Mahjong platforms are never sent advice_model.
    if (!GameCatalog::mahjongPlatforms().contains(*platform)) uplink->updateSettings({{"advice_model", raw}});
}

// True from a choice made during a session until the gateway reports that model as active.
bool AppModel::adviceModelPending() const { return *selectedAdviceModel != *activeAdviceModel; }

// Ignores closed platforms, the current platform, and the case where switching is not allowed.
// Settings are updated before the model, layout and server base, and the hand cost is reloaded
// under the new platform's account key.
void AppModel::updatePlatform(const std::string& key) {
    if (!GameCatalog::openGame(key, *services_.openPlatformKeys)) return;
    if (key == *platform || !canChangePlatform()) return;
    settings_->setPlatform(key);
    setPlatform(key);
    services_.overlay->setLayout(pipLayout());
    serverBase = settings_->activeServerBase();
    bindingError_.clear();
    handCost = services_.defaults->integer(accountKey("handCost")).value_or(0);
    log_.log("平台 → " + key);
    updateLocalHUD();
}

// Returns true once the game is current. If it is not, the game's last platform is applied first;
// no switching allowed or no remembered platform gives false.
bool AppModel::enterGame(const std::string& gameID) {
    auto isCurrent = [&] {
        auto game = GameCatalog::openGame(*platform, *services_.openPlatformKeys);
        return game && game->id == gameID;
    };
    if (!isCurrent()) {
        if (!canChangePlatform()) return false;
        auto remembered = settings_->lastPlatform(gameID);
        if (!remembered) return false;
        updatePlatform(*remembered);
        // updatePlatform can silently refuse, so the result is checked again.
        if (!isCurrent()) return false;
    }
    rememberCurrentGame();
    return true;
}

void AppModel::rememberCurrentGame() {
    auto game = GameCatalog::openGame(*platform, *services_.openPlatformKeys);
    // Writes only when the game changed, which avoids rewriting the defaults on every call.
    if (!game || game->id == *lastGameID) return;
    settings_->defaults()->set(lastGameKey, game->id);
    lastGameID = game->id;
}

void AppModel::setSquidManual(const SquidManualSettings& settings) {
    // A broken edit must not replace a good stored chain by the default one.
    if (!SquidManualSettings::multipliersValid(settings.multipliers)) return;
    // An unchanged chain is a no-op: no write, no log and no gateway update.
    if (settings.multipliers == squidManual->multipliers) return;
    squidManual = settings;
    services_.defaults->set(squidMultipliersKey, plat::Defaults::Array(settings.multipliers.begin(),
                                                                        settings.multipliers.end()));
    log_.log("手动设置 → " + settings.logText());
    // Only wpk sends the chain live. Other platforms just keep the stored value.
    if (*platform == "wpk") uplink->updateSettings({{"squid_multipliers", settings.multipliers}});
}

void AppModel::setAaSquid(const AaSquidSettings& settings) {
    // Likewise a broken table keeps the stored one; clearing is an absent table.
    if (settings.multiplierTable && !AaSquidSettings::tableValid(*settings.multiplierTable)) return;
    // Only the table is compared. Settings that differ in other fields but share the table change
    // nothing.
    if (settings.multiplierTable == aaSquid->multiplierTable) return;
    // The diff must be taken before aaSquid is overwritten, because it compares against the old
    // value.
    nlohmann::json changed = settings.changedFields(*aaSquid);
    aaSquid = settings;
    if (settings.multiplierTable) {
        plat::Defaults::Array rows;
        for (const auto& row : *settings.multiplierTable) rows.emplace_back(plat::Defaults::Array(row.begin(), row.end()));
        services_.defaults->set(aaTableKey, rows);
    } else {
        services_.defaults->remove(aaTableKey);
    }
    log_.log("手动设置 → " + settings.logText());
    // Only changed fields go out, and only while aa is the platform.
    if (*platform == "aa" && !changed.empty()) uplink->updateSettings(gatewaySettings(changed));
}

void AppModel::setPineappleSettings(const PineappleSettings& settings) {
    if (settings == *pineappleSettings) return;
    // Taken against the old settings before they are replaced, as in setAaSquid.
    nlohmann::json changed = settings.changedFields(*pineappleSettings);
    pineappleSettings = settings;
    PineappleSettingsStore::save(settings, *platform, *services_.defaults);
    log_.log("菠萝设置 → " + settings.logText());
    if (AppSettings::pineapplePlatforms().contains(*platform) && !changed.empty())
        uplink->updateSettings(gatewaySettings(changed));
}

// Shared by the four guide finishers. Once the flag is set, later calls do nothing. The key is
// persisted before the flag flips and the overlay redraws.
void AppModel::finishGuide(Published<bool>& flag, std::string_view key, const std::string& line) {
    if (*flag) return;
    services_.defaults->set(std::string(key), true);
    flag = true;
    services_.overlay->refreshContent();
    log_.log(line);
}

void AppModel::finishPipGuide() {
    finishGuide(pipGuideDone, PipGuide::guideDoneKey,
                std::string("悬浮窗首次引导完成(最小档=") + (*pipMinimized ? "true" : "false") + ")");
}

void AppModel::finishPipStripGuide() {
    finishGuide(pipStripGuideDone, PipGuide::stripGuideDoneKey, "菠萝悬浮条首次引导完成");
}

void AppModel::finishPipDdzGuide() {
    finishGuide(pipDdzGuideDone, PipGuide::ddzMiniGuideDoneKey, "斗地主悬浮窗首次引导完成");
}

void AppModel::finishPipMajsoulGuide() {
    finishGuide(pipMajsoulGuideDone, PipGuide::majsoulBlockGuideDoneKey,
                std::string("雀魂悬浮窗首次引导完成(最小档=") + (*pipMinimized ? "true" : "false") + ")");
}

}  // namespace tabloom
