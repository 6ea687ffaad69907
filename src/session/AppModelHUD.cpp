/*
 * Builds the floating window's HUD frames from one of two sources: local frames derived from the
 * model's status inputs, or frames the gateway sends. acceptServerHUD_ decides which source wins.
 * While it is set, updateLocalHUD does nothing and applyServerHUD takes frames; otherwise only
 * local frames are shown. Gateway frames carry a generation, and any frame older than hudGen_ is
 * dropped and counted as stale on the active uplink. Either path stores the frame in hud and hands
 * it to the overlay.
 */
#include "core/AppSettings.h"
#include "session/AppModel.h"
#include "session/LocalStatus.h"
#include "overlay/OverlayController.h"
#include "session/ServerHUD.h"
#include "shared/BuildEnvironment.h"

namespace tabloom {
namespace {

// The gateway's frames with a state this client does not know.
constexpr PeerLineKind unknownStateKind{"未知 HUD state"};

}  // namespace

// The ddz set is checked first, so a platform listed in both sets gets the ddz layout. Any
// platform in neither set gets the block layout.
PipLayout AppModel::pipLayoutFor(const std::string& platform) {
    if (GameCatalog::ddzPlatforms().contains(platform)) return PipLayout::ddz;
    if (AppSettings::pineapplePlatforms().contains(platform)) return PipLayout::strip;
    return PipLayout::block;
}

PipLayout AppModel::pipLayout() const { return pipLayoutFor(*platform); }

SessionStatusInputs AppModel::statusInputs() const {
    return {*loginRequired, *serverBase,  *broadcasting, *platform,     bindingPlatform_,
            bindingError_,  *uplinkState, sessionIsDdz_, *gatewayError, refusesPlatform(), *captureFailure};
}

bool AppModel::refusesPlatform() const {
    // Only a ready build of brand "qv" refuses platforms, and there it refuses every one except
    // "hh" while "hh" is open. For example, "hh" with open set {"hh"} gives false, while "hh" with
    // an empty open set gives true.
    return BuildEnvironment::isReady() && BuildEnvironment::brand() == "qv" &&
           !(*platform == "hh" && openPlatforms->contains("hh"));
}

std::string AppModel::majsoulStatus() const { return tabloom::majsoulStatus(statusInputs()); }

void AppModel::updateLocalHUD() {
    // While the gateway drives the HUD, a local status would overwrite its frames.
    if (acceptServerHUD_) return;
    LocalStatus status = localStatus(statusInputs());
    showLocal(status.text, status.state, status.detail);
}

void AppModel::showLocal(const std::string& text, PipState state, const std::string& detail) {
    HUDFrame frame;
    frame.text = text;
    frame.state = state;
    frame.detail = detail;
    frame.atMs = nowMs();
    frame.source = {HUDFrame::Source::local{}};
    // Local frames read the same on every platform.
    frame.platform = "wpk";
    hud = frame;
    services_.overlay->show(frame);
}

void AppModel::applyServerHUD(const HUDEvent& event) {
    if (!acceptServerHUD_) return;
    // Only a strictly older generation is dropped, so a repeat of the current generation is still
    // shown. resetGatewayView sets hudGen_ back to 0 for each new session.
    if (event.gen < hudGen_) {
        activeUplink().noteStaleHUD();
        return;
    }
    hudGen_ = event.gen;
    std::optional<PipState> state = serverHUDState(event.state);
    // A state this client does not know is logged, and the frame is still shown with idle
    // colouring rather than dropped.
    if (!state) peerLog_.warning(unknownStateKind, "未知 HUD state=" + DiagLog::excerpt(event.state) + "(按 idle 配色)");
    HUDFrame frame = serverFrame(event, *platform, state.value_or(PipState::idle));
    hud = frame;
    services_.overlay->show(frame);
}

}  // namespace tabloom
