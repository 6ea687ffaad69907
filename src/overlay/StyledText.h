#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "overlay/Color.h"

namespace tabloom {

enum class FontWeight { regular, medium, semibold, bold, heavy };

// The system font, or its monospaced form, at a size in points.
struct Font {
    double size = 17;
    FontWeight weight = FontWeight::regular;
    bool monospaced = false;

    static Font system(double size, FontWeight weight = FontWeight::regular) { return {size, weight, false}; }
    static Font monospacedSystem(double size, FontWeight weight = FontWeight::regular) {
        return {size, weight, true};
    }

    bool operator==(const Font&) const = default;
};

enum class TextAlignment { left, center, right };
enum class LineBreakMode { truncateTail, wordWrap };

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::left;
    LineBreakMode lineBreak = LineBreakMode::wordWrap;
    bool operator==(const ParagraphStyle&) const = default;
};

// A stretch of text drawn in one font and colour. The text is drawn as it is:
// nothing in it is read as markup.
struct TextRun {
    std::string text;
    Font font;
    Color color;
    std::optional<ParagraphStyle> paragraph;

    bool operator==(const TextRun&) const = default;
};

// Text made of styled runs. Appending text in the style of the last run
// extends that run, so equal neighbours never stand apart.
class StyledText {
public:
    void append(std::string_view text, const Font& font, const Color& color,
                const std::optional<ParagraphStyle>& paragraph = std::nullopt);
    void append(const StyledText& other);

    const std::vector<TextRun>& runs() const { return runs_; }
    bool empty() const { return runs_.empty(); }
    // The characters of all runs, in order.
    std::string string() const;

    bool operator==(const StyledText&) const = default;

private:
    std::vector<TextRun> runs_;
};

}  // namespace tabloom
