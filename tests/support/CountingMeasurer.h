#pragma once

#include <algorithm>
#include <cstddef>

#include "core/TextUnits.h"
#include "overlay/TextMeasurer.h"

namespace tabloom::test {

// Passes every measure on to another measurer and keeps account of the text
// handed over: the bytes in all, and the most characters in one measure. A
// text system's work grows with the first, and faster than linearly with
// the second for a long unbroken word, which it tries to break at every
// character.
class CountingMeasurer final : public TextMeasurer {
public:
    explicit CountingMeasurer(const TextMeasurer& inner) : inner_(inner) {}

    // What one window frame (apply, layout, then a relayout at the same
    // size) may measure in all: a dozen font sizes of the longest texts a
    // frame keeps, with room to spare.
    static constexpr std::size_t frameBudgetBytes = 1024 * 1024;
    // The longest text one measure may take: the strip's message of a
    // headline and a detail, as long as a frame keeps them, with room.
    static constexpr std::size_t longestTextCharacters = 1024;

    std::size_t measuredBytes() const { return bytes_; }
    std::size_t longestCharacters() const { return longest_; }
    bool withinBudget() const { return bytes_ <= frameBudgetBytes && longest_ <= longestTextCharacters; }
    void reset() { bytes_ = longest_ = 0; }

    double lineWidth(std::string_view text, const Font& font) const override {
        count(text);
        return inner_.lineWidth(text, font);
    }
    Size boundingBox(std::string_view text, const Font& font, double maxWidth) const override {
        count(text);
        return inner_.boundingBox(text, font, maxWidth);
    }
    double lineHeight(const Font& font) const override { return inner_.lineHeight(font); }
    Size size(const StyledText& text) const override {
        count(text.string());
        return inner_.size(text);
    }
    Size boundingBox(const StyledText& text, double maxWidth) const override {
        count(text.string());
        return inner_.boundingBox(text, maxWidth);
    }

private:
    void count(std::string_view text) const {
        bytes_ += text.size();
        longest_ = std::max(longest_, TextUnits::characterCount(text));
    }

    const TextMeasurer& inner_;
    mutable std::size_t bytes_ = 0;
    mutable std::size_t longest_ = 0;
};

}  // namespace tabloom::test
