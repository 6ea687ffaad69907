/*
 * Implements the frame's text helpers: picking the main line, cutting a frame to what a screen
 * shows, and turning a leading English action word into a Chinese word and a pill colour. Both
 * lookups depend on the platform, and "aa" gets its own Bet wording and its own colours.
 */
#include "overlay/HUDFrame.h"

#include <algorithm>

#include "link/ShownText.h"
#include "overlay/TextPieces.h"

namespace tabloom {
namespace {

// Matches are whole and case-sensitive, so "fold" or "Raised" give nullopt and the text is
// returned unchanged.
std::optional<std::string_view> translatedWord(std::string_view word, std::string_view platform) {
    if (word == "Fold") return "弃牌";
    if (word == "Check") return "让牌";
    if (word == "Call") return "跟注";
    if (word == "Raise") return "加注";
    // Under "aa", Bet reads the same as Raise.
    if (word == "Bet") return platform == "aa" ? "加注" : "下注";
    if (word == "All-in") return "All in";
    return std::nullopt;
}

struct WordColors {
    std::string_view word;
    Color aa;
    Color other;
};

// Each entry pairs a colour for "aa" with one for every other platform, and the linear lookup
// returns the first entry that matches.
constexpr WordColors wordColors[] = {
    {"Fold", Color::rgb255(230, 64, 84), Color::rgb255(216, 46, 85)},
    {"Call", Color::rgb255(58, 190, 95), Color::rgb255(38, 166, 226)},
    {"Check", Color::rgb255(58, 190, 95), Color::rgb255(34, 182, 64)},
    {"Raise", Color::rgb255(28, 156, 229), Color::rgb255(38, 166, 226)},
    {"Bet", Color::rgb255(28, 156, 229), Color::rgb255(38, 166, 226)},
    {"All-in", Color::rgb255(58, 190, 95), Color::rgb255(43, 221, 81)},
};

}  // namespace

// A mode with an empty main falls back to text: for example, mode "X" with main "" gives text.
std::string HUDFrame::mainLine() const { return !mode.empty() && !main.empty() ? main : text; }

HUDFrame HUDFrame::shown() const {
    // A copy first, so that every field is carried; then each text is cut.
    HUDFrame frame = *this;
    for (std::string* line : {&frame.text, &frame.main, &frame.mode, &frame.hand, &frame.board, &frame.platform,
                              &frame.headline})
        *line = ShownText::line(*line);
    frame.detail = ShownText::paragraph(frame.detail);
    // Rows past the limit are dropped before the cutting loop, so none of them is cut for nothing.
    if (frame.rows.size() > ShownText::rowLimit) frame.rows.resize(ShownText::rowLimit);
    for (std::string& row : frame.rows) row = ShownText::line(row);
    return frame;
}

std::string HUDFrame::localizedAdvice(std::string_view text, std::string_view platform) {
    // Only a space ends the word. " Raise" gives an empty word, and "Raise\t40" is looked up
    // whole, so both come back unchanged.
    std::size_t blank = text.find(' ');
    std::string_view word = blank == std::string_view::npos ? text : text.substr(0, blank);
    auto chinese = translatedWord(word, platform);
    if (!chinese) return std::string(text);
    // Everything from the space on is kept, so "Raise 40" becomes the Chinese word followed by "
    // 40".
    return std::string(*chinese) + std::string(text.substr(word.size()));
}

std::optional<Color> HUDFrame::adviceButtonColor(std::string_view text, std::string_view platform) {
    auto pieces = TextPieces::splitAtFirstBlank(text);
    // When the split yields no pieces, the whole text is compared.
    std::string_view word = pieces.empty() ? text : pieces.front();
    for (const WordColors& entry : wordColors)
        if (entry.word == word) return platform == "aa" ? entry.aa : entry.other;
    return std::nullopt;
}

}  // namespace tabloom
