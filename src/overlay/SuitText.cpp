/*
 * Colours the blank-separated pieces of a text by the suit symbols they hold, keeping its
 * characters unchanged.
 */
#include "overlay/SuitText.h"

#include "overlay/TextPieces.h"

namespace tabloom {
namespace {

Color pieceColor(std::string_view piece, const Color& base) {
    // The checks run in this order, so a piece holding both ♠ and ♥ takes the ♥ colour whichever
    // comes first in it.
    if (piece.find("♥") != std::string_view::npos) return {1.0, 0.42, 0.42, 1};
    if (piece.find("♦") != std::string_view::npos) return {0.42, 0.70, 1.0, 1};
    if (piece.find("♣") != std::string_view::npos) return {0.45, 0.85, 0.45, 1};
    if (piece.find("♠") != std::string_view::npos) return Color::white(1);
    return base;
}

}  // namespace

StyledText suitAttributed(std::string_view text, const Font& font, const Color& base) {
    StyledText styled;
    bool first = true;
    // Empty pieces are kept and each join adds one blank back, so runs of blanks survive: "A♥  K♠"
    // gives the pieces "A♥", "" and "K♠".
    for (std::string_view piece : TextPieces::splitKeepingEmpty(text, " ")) {
        if (!first) styled.append(" ", font, base);
        first = false;
        styled.append(piece, font, pieceColor(piece, base));
    }
    return styled;
}

}  // namespace tabloom
