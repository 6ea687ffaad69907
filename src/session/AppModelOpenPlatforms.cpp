/*
 * Keeps the open platform set in step with the server. refreshOpenPlatforms applies the cached
 * effective set whenever the server base changes, and on every call asks openPlatformSync_ to
 * fetch; the answer comes back through openPlatformsFetched on a weak pointer. Every candidate set
 * goes through openPlatformGate_: it is applied at once when canChangePlatform allows, and
 * otherwise held until settleOpenPlatforms runs, on broadcast stop and on each stats tick.
 * Applying the set narrows it to the build's supported platforms, publishes it to the catalog and
 * the model, then re-resolves the stored platform choice.
 */
#include <algorithm>
#include <iterator>

#include "core/AppSettings.h"
#include "session/AppModel.h"
#include "shared/BuildEnvironment.h"

namespace tabloom {
namespace {

PlatformSet supportedPlatforms() { return GameCatalog::parse(BuildEnvironment::string("TabloomSupportedPlatforms")); }

// std::set_intersection needs both sets to iterate in the same sorted order; the result keeps only
// keys present in both.
PlatformSet intersection(const PlatformSet& a, const PlatformSet& b) {
    PlatformSet both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(both, both.end()));
    return both;
}

}  // namespace

bool AppModel::canChangePlatform() const {
    // The platform is locked while broadcasting, during a session, during a login, or while a
    // device binding is in flight.
    return !*broadcasting && !*sessionID && !*loginBusy && !bindingPlatform_;
}

PlatformSet AppModel::effectiveOpenPlatforms(const std::string& base) const {
    PlatformSet supported = supportedPlatforms();
    // The fallback is the build's open list restricted to supported platforms. The final
    // intersection keeps whatever openPlatformSync_ chooses within the supported set.
    PlatformSet fallback = intersection(supported, GameCatalog::parse(BuildEnvironment::string("TabloomOpenPlatforms")));
    return intersection(supported, openPlatformSync_->effective(base, supported, fallback));
}

void AppModel::refreshOpenPlatforms(const std::string& reason) {
    if (!BuildEnvironment::isReady()) return;
    const std::string base = settings_->serverBase();
    // Only a change of base applies the cached set immediately; the fetch below runs on every
    // call, changed or not.
    if (base != openPlatformBase_) {
        openPlatformBase_ = base;
        receiveOpenPlatforms(effectiveOpenPlatforms(base));
    }
    // The base is captured so the answer can be checked against the base current when it arrives;
    // the weak pointer skips a model that is already gone.
    openPlatformSync_->refresh(base, [weak = weak_from_this(), base, reason](OpenPlatformSync::Outcome outcome) {
        if (auto self = weak.lock()) self->openPlatformsFetched(base, reason, std::move(outcome));
    });
}

void AppModel::openPlatformsFetched(const std::string& base, const std::string& reason,
                                    OpenPlatformSync::Outcome outcome) {
    // Busy and Unconfigured outcomes leave the current set untouched and log nothing.
    if (std::holds_alternative<OpenPlatformSync::Busy>(outcome) ||
        std::holds_alternative<OpenPlatformSync::Unconfigured>(outcome))
        return;
    // The base changed during the fetch, so this answer is discarded and a fetch for the new base
    // is started.
    if (settings_->serverBase() != base) {
        refreshOpenPlatforms("服务器地址已变");
        return;
    }
    if (auto* failed = std::get_if<OpenPlatformSync::Failed>(&outcome)) {
        // On failure the current open set stays in force, and the log says so.
        log_.logShared("开放平台(" + reason + ")拉取失败:" + failed->reason + ",沿用 [" + GameCatalog::joined(*openPlatforms) + "]");
        return;
    }
    const auto& fetched = std::get<OpenPlatformSync::Fetched>(outcome);
    // The effective set is recomputed rather than taken from fetched.keys, so the
    // supported-platform limit and the sync's own choice still apply.
    PlatformSet effective = effectiveOpenPlatforms(base);
    log_.logShared("开放平台(" + reason + ") ← 服务器 [" + DiagLog::excerpt(GameCatalog::joined(fetched.keys)) + "] 生效 [" +
                   GameCatalog::joined(effective) + "]");
    receiveOpenPlatforms(effective);
}

void AppModel::receiveOpenPlatforms(const PlatformSet& set) {
    const bool free = canChangePlatform();
    if (auto apply = openPlatformGate_.receive(set, free)) applyOpenPlatformKeys(*apply);
    // pending means the gate is holding a set until the platform is free.
    if (!free && openPlatformGate_.pending) log_.logShared("开放平台有变化,录屏或会话进行中,停止后再应用");
}

void AppModel::settleOpenPlatforms() {
    if (auto apply = openPlatformGate_.settle(canChangePlatform())) applyOpenPlatformKeys(*apply);
}

void AppModel::applyOpenPlatformKeys(const PlatformSet& set) {
    const std::string old = *platform;
    PlatformSet keys = intersection(supportedPlatforms(), set);
    *services_.openPlatformKeys = keys;
    openPlatforms = keys;
    // Resolves the stored choice against the new set; the choice itself is
    // kept, so a platform that opens again is taken back.
    reloadSettings();
    lastGameID = settings_->lastGameID();
    // Only a real switch clears bindingError_, since that error belongs to the old platform.
    if (*platform != old) {
        bindingError_.clear();
        log_.logShared("开放平台变化,平台 " + old + " → " + *platform);
    }
    updateLocalHUD();
}

}  // namespace tabloom
