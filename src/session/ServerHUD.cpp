/*
 * Turns a gateway HUD event into the overlay's frame. serverHUDState maps the raw state name.
 * serverFrame copies the event's fields, keeps the pineapple-only fields on those platforms, cuts
 * the texts through shown(), and then rewrites mahjong frames.
 */
#include "session/ServerHUD.h"

#include "core/AppSettings.h"
#include "core/GameCatalog.h"
#include "overlay/MajsoulHUD.h"

namespace tabloom {

std::optional<PipState> serverHUDState(std::string_view raw) {
    // A raw value PipState already knows is checked first, so an exact match wins over the aliases
    // below.
    if (auto state = PipState::fromRawValue(raw)) return state;
    if (raw == "blocked") return PipState::occluded;
    if (raw == "error") return PipState::out;
    return std::nullopt;
}

HUDFrame serverFrame(const HUDEvent& event, const std::string& platform, PipState state) {
    HUDFrame frame;
    frame.text = event.text;
    frame.state = state;
    frame.detail = event.detail;
    frame.main = event.main;
    frame.mode = event.mode;
    frame.hand = event.hand;
    frame.board = event.board;
    frame.atMs = event.atMs;
    frame.source = {HUDFrame::Source::server{event.gen}};
    frame.platform = platform;
    const bool pineapple = AppSettings::pineapplePlatforms().contains(platform);
    if (pineapple) {
        frame.headline = event.headline;
        frame.rows = event.rows;
    }
    // The Dou Di Zhu wire bounds no `main`: the texts are cut before anything reads them.
    frame = frame.shown();
    // The mahjong headline is built from main and text after shown() has cut them.
    if (!pineapple && GameCatalog::mahjongPlatforms().contains(platform)) {
        frame.detail.clear();
        frame.headline = MajsoulHUD::mainLine(frame.main, frame.text);
        // The fixed placeholder keeps the headline from ever being empty when mainLine yields
        // nothing.
        if (frame.headline.empty()) frame.headline = "等待云端更新";
    }
    return frame;
}

}  // namespace tabloom
