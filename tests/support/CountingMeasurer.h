#pragma once

#include <cstddef>

#include "overlay/TextMeasurer.h"

namespace tabloom::test {

// Passes every measure on to another measurer and counts the bytes of text
// handed over: a text system's work grows with them, and a layout that
// measures a long text at every font size shows here as a large count.
class CountingMeasurer final : public TextMeasurer {
public:
    explicit CountingMeasurer(const TextMeasurer& inner) : inner_(inner) {}

    // What one window frame (apply, layout, then a relayout at the same
    // size) may measure: a dozen font sizes of the longest texts a frame
    // keeps, with room to spare. A frame measuring a text it was never cut
    // to would go past it at a few thousand characters.
    static constexpr std::size_t frameBudgetBytes = 1024 * 1024;

    std::size_t measuredBytes() const { return bytes_; }
    void reset() { bytes_ = 0; }

    double lineWidth(std::string_view text, const Font& font) const override {
        bytes_ += text.size();
        return inner_.lineWidth(text, font);
    }
    Size boundingBox(std::string_view text, const Font& font, double maxWidth) const override {
        bytes_ += text.size();
        return inner_.boundingBox(text, font, maxWidth);
    }
    double lineHeight(const Font& font) const override { return inner_.lineHeight(font); }
    Size size(const StyledText& text) const override {
        count(text);
        return inner_.size(text);
    }
    Size boundingBox(const StyledText& text, double maxWidth) const override {
        count(text);
        return inner_.boundingBox(text, maxWidth);
    }

private:
    void count(const StyledText& text) const {
        for (const TextRun& run : text.runs()) bytes_ += run.text.size();
    }

    const TextMeasurer& inner_;
    mutable std::size_t bytes_ = 0;
};

}  // namespace tabloom::test
