#pragma once

#include <string>

namespace tabloom {

struct ControlCardInput {
    std::string platform;
    bool broadcasting = false;
    bool pipActive = false;
    // The application's "CFBundleDisplayName".
    std::string displayName;
};

// The game page's three steps: record, switch to the game, floating window.
struct ControlCardTexts {
    std::string recordTitle;
    std::string recordDetail;
    std::string recordLabel;
    std::string switchTitle;
    std::string switchDetail;
    // Mahjong shows the session's status under the second step.
    bool showsMajsoulStatus = false;
    std::string overlayTitle;
    std::string overlayDetail;
    std::string overlayLabel;
};

ControlCardTexts controlCardTexts(const ControlCardInput& input);

}  // namespace tabloom
