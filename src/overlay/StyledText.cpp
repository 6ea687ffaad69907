/*
 * Builds styled text run by run, folding new text into the last run whenever font, colour and
 * paragraph style all match.
 */
#include "overlay/StyledText.h"

namespace tabloom {

void StyledText::append(std::string_view text, const Font& font, const Color& color,
                        const std::optional<ParagraphStyle>& paragraph) {
    // Empty text adds no run.
    if (text.empty()) return;
    if (!runs_.empty()) {
        TextRun& last = runs_.back();
        if (last.font == font && last.color == color && last.paragraph == paragraph) {
            last.text += text;
            return;
        }
    }
    runs_.push_back({std::string(text), font, color, paragraph});
}

void StyledText::append(const StyledText& other) {
    // Going through append fuses the first run of other with this text's last run when their
    // styles match.
    for (const TextRun& run : other.runs_) append(run.text, run.font, run.color, run.paragraph);
}

std::string StyledText::string() const {
    std::string text;
    for (const TextRun& run : runs_) text += run.text;
    return text;
}

}  // namespace tabloom
