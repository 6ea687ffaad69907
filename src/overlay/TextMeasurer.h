#pragma once

#include <limits>
#include <string>
#include <string_view>

#include "overlay/Geometry.h"
#include "overlay/StyledText.h"

namespace tabloom {

// The text system's measures that the layouts fit their fonts with. Boxes
// are those of text set from the line-fragment origin with the font's leading.
class TextMeasurer {
public:
    static constexpr double unbounded = std::numeric_limits<double>::infinity();

    virtual ~TextMeasurer() = default;

    // Natural width of the text set on one line.
    virtual double lineWidth(std::string_view text, const Font& font) const = 0;
    // The box the text needs when wrapped at `maxWidth` (unbounded: only its
    // own line breaks end lines).
    virtual Size boundingBox(std::string_view text, const Font& font, double maxWidth) const = 0;
    virtual double lineHeight(const Font& font) const = 0;
    // Natural size of styled text on one line.
    virtual Size size(const StyledText& text) const = 0;
    virtual Size boundingBox(const StyledText& text, double maxWidth) const = 0;
    // `text` as a wrapping label sets a sentence: the breaks the text
    // system's line-break rule holds (inside a word, a name, a count)
    // joined; as it is where there is no such rule.
    virtual std::string wrappable(std::string_view text) const { return std::string(text); }
};

}  // namespace tabloom
