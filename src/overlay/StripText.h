#pragma once

#include <string>
#include <vector>

#include "overlay/HUDFrame.h"
#include "overlay/StyledText.h"

namespace tabloom {

// The pineapple strip's texts: a headline, up to three card rows and a detail.
struct StripParts {
    std::string headline;
    std::vector<std::string> rows;
    std::string detail;
    bool operator==(const StripParts&) const = default;
};

// One labelled group of cards on the strip line ("头" and its cards).
struct StripSegment {
    std::string label;
    std::string cards;
    bool operator==(const StripSegment&) const = default;
};

StripParts stripParts(const HUDFrame& frame);
// The first three rows as segments, then the last discard ("弃") when there is one.
std::vector<StripSegment> stripSegments(const std::vector<std::string>& rows);
// The segments on one line: small grey labels, monospaced cards by suit.
StyledText stripLine(const std::vector<StripSegment>& segments, double size);
// The headline in bold, then the smaller grey detail.
StyledText stripMessage(const std::string& headline, const std::string& detail, double size);

}  // namespace tabloom
