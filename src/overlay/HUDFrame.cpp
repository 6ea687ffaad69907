#include "overlay/HUDFrame.h"

#include <algorithm>

#include "link/ShownText.h"
#include "overlay/TextPieces.h"

namespace tabloom {
namespace {

std::optional<std::string_view> translatedWord(std::string_view word, std::string_view platform) {
    if (word == "Fold") return "弃牌";
    if (word == "Check") return "让牌";
    if (word == "Call") return "跟注";
    if (word == "Raise") return "加注";
    if (word == "Bet") return platform == "aa" ? "加注" : "下注";
    if (word == "All-in") return "All in";
    return std::nullopt;
}

struct WordColors {
    std::string_view word;
    Color aa;
    Color other;
};

constexpr WordColors wordColors[] = {
    {"Fold", Color::rgb255(230, 64, 84), Color::rgb255(216, 46, 85)},
    {"Call", Color::rgb255(58, 190, 95), Color::rgb255(38, 166, 226)},
    {"Check", Color::rgb255(58, 190, 95), Color::rgb255(34, 182, 64)},
    {"Raise", Color::rgb255(28, 156, 229), Color::rgb255(38, 166, 226)},
    {"Bet", Color::rgb255(28, 156, 229), Color::rgb255(38, 166, 226)},
    {"All-in", Color::rgb255(58, 190, 95), Color::rgb255(43, 221, 81)},
};

}  // namespace

std::string HUDFrame::mainLine() const { return !mode.empty() && !main.empty() ? main : text; }

HUDFrame HUDFrame::shown() const {
    HUDFrame frame;
    frame.text = ShownText::line(text);
    frame.state = state;
    frame.detail = ShownText::paragraph(detail);
    frame.main = ShownText::line(main);
    frame.mode = ShownText::line(mode);
    frame.hand = ShownText::line(hand);
    frame.board = ShownText::line(board);
    frame.atMs = atMs;
    frame.source = source;
    frame.platform = ShownText::line(platform);
    frame.headline = ShownText::line(headline);
    const std::size_t kept = std::min(rows.size(), ShownText::rowLimit);
    frame.rows.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) frame.rows.push_back(ShownText::line(rows[i]));
    return frame;
}

std::string HUDFrame::localizedAdvice(std::string_view text, std::string_view platform) {
    std::size_t blank = text.find(' ');
    std::string_view word = blank == std::string_view::npos ? text : text.substr(0, blank);
    auto chinese = translatedWord(word, platform);
    if (!chinese) return std::string(text);
    return std::string(*chinese) + std::string(text.substr(word.size()));
}

std::optional<Color> HUDFrame::adviceButtonColor(std::string_view text, std::string_view platform) {
    auto pieces = TextPieces::splitAtFirstBlank(text);
    std::string_view word = pieces.empty() ? text : pieces.front();
    for (const WordColors& entry : wordColors)
        if (entry.word == word) return platform == "aa" ? entry.aa : entry.other;
    return std::nullopt;
}

}  // namespace tabloom
