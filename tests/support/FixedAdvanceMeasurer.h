#pragma once

#include <utf8proc.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "overlay/TextMeasurer.h"

namespace tabloom::test {

// A text measurer with round numbers, so that layouts can be checked by hand:
// a wide (East Asian) character advances one em, a zero-width one nothing,
// every other character half an em; a line is 1.25 em high. Wrapping breaks
// after blanks and around wide characters, and inside a word only when the
// word alone is wider than the line. Blanks at the end of a wrapped line hang.
class FixedAdvanceMeasurer final : public TextMeasurer {
public:
    static double lineHeightOf(double size) { return 1.25 * size; }

    double lineWidth(std::string_view text, const Font& font) const override {
        return boundingBox(text, font, unbounded).width;
    }
    Size boundingBox(std::string_view text, const Font& font, double maxWidth) const override {
        std::vector<Glyph> glyphs;
        appendGlyphs(glyphs, text, font.size);
        return setGlyphs(glyphs, maxWidth);
    }
    double lineHeight(const Font& font) const override { return lineHeightOf(font.size); }
    Size size(const StyledText& text) const override { return boundingBox(text, unbounded); }
    Size boundingBox(const StyledText& text, double maxWidth) const override {
        std::vector<Glyph> glyphs;
        for (const TextRun& run : text.runs()) appendGlyphs(glyphs, run.text, run.font.size);
        return setGlyphs(glyphs, maxWidth);
    }

private:
    enum class Kind { letter, wide, blank, lineBreak };
    struct Glyph {
        Kind kind;
        double advance;
        double lineHeight;
    };

    static void appendGlyphs(std::vector<Glyph>& glyphs, std::string_view text, double size) {
        std::size_t offset = 0;
        while (offset < text.size()) {
            utf8proc_int32_t codepoint = -1;
            auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                           static_cast<utf8proc_ssize_t>(text.size() - offset), &codepoint);
            if (length < 1) length = 1;
            offset += static_cast<std::size_t>(length);
            glyphs.push_back(glyphOf(codepoint, size));
        }
    }

    static Glyph glyphOf(utf8proc_int32_t codepoint, double size) {
        double height = lineHeightOf(size);
        if (codepoint == '\n' || codepoint == 0x2028) return {Kind::lineBreak, 0, height};
        if (codepoint == ' ') return {Kind::blank, size / 2, height};
        if (codepoint < 0) return {Kind::letter, size / 2, height};
        int width = utf8proc_charwidth(codepoint);
        if (width >= 2) return {Kind::wide, size, height};
        return {Kind::letter, width == 0 ? 0 : size / 2, height};
    }

    // Sets the glyphs in lines no wider than maxWidth; the box of all lines.
    static Size setGlyphs(const std::vector<Glyph>& glyphs, double maxWidth) {
        if (glyphs.empty()) return {0, 0};
        Size box;
        double width = 0;         // of the current line, without hanging blanks
        double blanks = 0;        // blanks waiting behind the current line
        double height = 0;        // of the current line
        auto endLine = [&] {
            box.width = std::max(box.width, width);
            box.height += height;
            width = blanks = height = 0;
        };
        auto place = [&](double advance) {
            width += blanks + advance;
            blanks = 0;
        };
        for (std::size_t i = 0; i < glyphs.size();) {
            const Glyph& glyph = glyphs[i];
            if (glyph.kind == Kind::lineBreak) {
                height = std::max(height, glyph.lineHeight);
                endLine();
                ++i;
                continue;
            }
            if (glyph.kind == Kind::blank) {
                height = std::max(height, glyph.lineHeight);
                blanks += glyph.advance;
                ++i;
                continue;
            }
            // One unit: a wide character alone, or a word of letters.
            std::size_t end = i + 1;
            if (glyph.kind == Kind::letter)
                while (end < glyphs.size() && glyphs[end].kind == Kind::letter) ++end;
            double unit = 0, unitHeight = 0;
            for (std::size_t k = i; k < end; ++k) {
                unit += glyphs[k].advance;
                unitHeight = std::max(unitHeight, glyphs[k].lineHeight);
            }
            if (width > 0 && width + blanks + unit > maxWidth) {
                endLine();
            }
            if (width == 0 && unit > maxWidth && end - i > 1) {
                // A word wider than the line breaks between its letters.
                for (std::size_t k = i; k < end; ++k) {
                    if (width > 0 && width + glyphs[k].advance > maxWidth) endLine();
                    place(glyphs[k].advance);
                    height = std::max(height, glyphs[k].lineHeight);
                }
            } else {
                place(unit);
                height = std::max(height, unitHeight);
            }
            i = end;
        }
        endLine();
        return box;
    }
};

}  // namespace tabloom::test
