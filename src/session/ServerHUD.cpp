#include "session/ServerHUD.h"

#include "core/AppSettings.h"
#include "core/GameCatalog.h"

namespace tabloom {
namespace {

std::string_view trimmedBlanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The mahjong HUD's main line: `main` when it holds more than blanks, else
// the first non-empty line of `text`.
std::string mahjongMainLine(std::string_view main, std::string_view text) {
    if (auto trimmed = trimmedBlanks(main); !trimmed.empty()) return std::string(trimmed);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) return std::string(trimmedBlanks(text.substr(start, end - start)));
        start = end + 1;
    }
    return "";
}

}  // namespace

std::optional<PipState> serverHUDState(std::string_view raw) {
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
    if (AppSettings::pineapplePlatforms().contains(platform)) {
        frame.headline = event.headline;
        frame.rows = event.rows;
    } else if (GameCatalog::mahjongPlatforms().contains(platform)) {
        frame.detail.clear();
        frame.headline = mahjongMainLine(event.main, event.text);
        if (frame.headline.empty()) frame.headline = "等待云端更新";
    }
    return frame;
}

}  // namespace tabloom
