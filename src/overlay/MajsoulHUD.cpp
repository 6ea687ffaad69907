/*
 * Cuts a mahjong headline into the block layout's short lines and picks a main line, trimming
 * blanks and dropping empty pieces along the way.
 */
#include "overlay/MajsoulHUD.h"

#include "overlay/TextPieces.h"

namespace tabloom::MajsoulHUD {
namespace {

constexpr std::string_view middleDot = "\u00B7";
constexpr std::string_view openingParenthesis = "\uFF08";

void appendIfNotEmpty(std::vector<std::string>& lines, std::string_view line) {
    if (!line.empty()) lines.emplace_back(line);
}

}  // namespace

std::vector<std::string> blockLines(std::string_view headline) {
    std::vector<std::string> lines;
    // Empty pieces are kept by the split so that each one is trimmed and then dropped by
    // appendIfNotEmpty.
    for (std::string_view piece : TextPieces::splitKeepingEmpty(headline, middleDot)) {
        piece = TextPieces::trimmedBlanksAndTabs(piece);
        std::size_t parenthesis = piece.find(openingParenthesis);
        // A piece that opens with "（" stays whole. For example, "A（B）" gives "A" and "（B）", while
        // "（B）" gives one line.
        if (parenthesis != std::string_view::npos && parenthesis > 0) {
            appendIfNotEmpty(lines, TextPieces::trimmedBlanksAndTabs(piece.substr(0, parenthesis)));
            // The tail is not trimmed again, because the piece was already trimmed at both ends.
            appendIfNotEmpty(lines, piece.substr(parenthesis));
        } else {
            appendIfNotEmpty(lines, piece);
        }
    }
    return lines;
}

std::string mainLine(std::string_view main, std::string_view text) {
    std::string_view trimmedMain = TextPieces::trimmedBlanksTabsAndLineBreaks(main);
    if (!trimmedMain.empty()) return std::string(trimmedMain);
    // Falls back to the first non-empty line of text; an empty main together with an empty text
    // gives an empty string.
    auto lines = TextPieces::nonEmptyLines(text);
    if (lines.empty()) return {};
    return std::string(TextPieces::trimmedBlanksTabsAndLineBreaks(lines.front()));
}

}  // namespace tabloom::MajsoulHUD
