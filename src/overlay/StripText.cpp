/*
 * Turns a HUD frame into the strip's parts and those parts into styled text. stripParts takes the
 * frame's own headline and rows when it has them, else parses its main line; stripSegments cuts
 * each row into a label and its cards and pulls out a discard; stripLine and stripMessage set them
 * in fonts proportional to one size, so the layout can build them at size 1 and scale.
 */
#include "overlay/StripText.h"

#include <algorithm>

#include "overlay/OverlayColors.h"
#include "overlay/SuitText.h"
#include "overlay/TextPieces.h"

namespace tabloom {
namespace {

// Rows beyond three are dropped both in stripParts and in stripSegments.
constexpr std::size_t maxRows = 3;
// Cards written as this dash count as empty: stripSegments clears them and stripLine draws the
// dash dimmed.
constexpr std::string_view emptyCards = "—";
constexpr std::string_view discardMark = " 弃 ";

bool isRowLine(std::string_view line) {
    return line.starts_with("头") || line.starts_with("中") || line.starts_with("尾");
}

}  // namespace

StripParts stripParts(const HUDFrame& frame) {
    std::string main = frame.mainLine();
    // Localizing first means the headline fallback and the parsed lines both see the localized
    // text.
    if (frame.state == PipState::advice) main = HUDFrame::localizedAdvice(main, frame.platform);

    if (!frame.rows.empty() || !frame.headline.empty()) {
        std::size_t kept = std::min(frame.rows.size(), maxRows);
        return {frame.headline.empty() ? main : frame.headline,
                std::vector<std::string>(frame.rows.begin(), frame.rows.begin() + static_cast<std::ptrdiff_t>(kept)),
                frame.detail};
    }

    auto lines = TextPieces::nonEmptyLines(main);
    // One line or none becomes the headline ("…" when empty) with the frame's own detail and no
    // rows.
    if (lines.size() < 2) return {main.empty() ? "…" : main, {}, frame.detail};

    std::vector<std::string_view> rowLines;
    std::vector<std::string_view> otherLines;
    // The first line is always the headline; later lines that start with one of the row marks are
    // rows, the others detail.
    for (std::size_t i = 1; i < lines.size(); ++i) (isRowLine(lines[i]) ? rowLines : otherLines).push_back(lines[i]);
    std::string headline(lines.front());
    // A single row line is not drawn as rows: every line after the first becomes the detail,
    // joined by blanks, and the frame's own detail is not used. "Hold\n头 A♠\nnote" gives headline
    // "Hold", no rows, detail "头 A♠ note".
    if (rowLines.size() < 2) {
        std::vector<std::string_view> rest(lines.begin() + 1, lines.end());
        return {headline, {}, TextPieces::joined(rest, " ")};
    }
    if (rowLines.size() > maxRows) rowLines.resize(maxRows);
    return {headline, std::vector<std::string>(rowLines.begin(), rowLines.end()), TextPieces::joined(otherLines, " ")};
}

std::vector<StripSegment> stripSegments(const std::vector<std::string>& rows) {
    std::vector<StripSegment> segments;
    std::string discard;
    for (std::size_t i = 0; i < rows.size() && i < maxRows; ++i) {
        std::string_view row = rows[i];
        // The discard is cut off its row, and when several rows carry one the last row's wins: "头
        // A♠ K♥ 弃 2♣" gives the segment "头" with "A♠ K♥" and the discard "2♣".
        if (std::size_t mark = row.find(discardMark); mark != std::string_view::npos) {
            discard = TextPieces::trimmedBlanksAndTabs(row.substr(mark + discardMark.size()));
            row = row.substr(0, mark);
        }
        auto pieces = TextPieces::splitAtFirstBlank(row);
        StripSegment segment;
        if (!pieces.empty()) segment.label = pieces[0];
        if (pieces.size() > 1) segment.cards = TextPieces::trimmedBlanksAndTabs(pieces[1]);
        if (segment.cards == emptyCards) segment.cards.clear();
        segments.push_back(std::move(segment));
    }
    // The discard goes last, as its own segment.
    if (!discard.empty()) segments.push_back({"弃", discard});
    return segments;
}

StyledText stripLine(const std::vector<StripSegment>& segments, double size) {
    const Font cardFont = Font::monospacedSystem(size, FontWeight::bold);
    const Font labelFont = Font::system(0.8 * size, FontWeight::semibold);
    const Color white = Color::white(1);
    StyledText line;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // Two blanks in the card font separate segments.
        if (i > 0) line.append("  ", cardFont, white);
        line.append(segments[i].label + " ", labelFont, Color::white(0.7));
        if (segments[i].cards.empty())
            line.append(emptyCards, cardFont, Color::white(0.45));
        else
            line.append(suitAttributed(segments[i].cards, cardFont, white));
    }
    return line;
}

StyledText stripMessage(const std::string& headline, const std::string& detail, double size) {
    // An empty headline still draws "…", so the message never measures empty.
    StyledText message = suitAttributed(headline.empty() ? "…" : headline, Font::system(size, FontWeight::bold),
                                        Color::white(1));
    if (!detail.empty()) {
        message.append("  ", Font::system(size), Color::white(1));
        message.append(suitAttributed(detail, Font::system(0.8 * size, FontWeight::medium), OverlayColors::infoGray));
    }
    return message;
}

}  // namespace tabloom
