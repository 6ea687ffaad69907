#pragma once

#include <string>

namespace tabloom {

// The semantic tone of a ZR status display; the view maps it to a colour
// and a default symbol (ZRTone.qml).
enum class ZRTone { neutral, info, success, warning, error };

// The tone as its view name ("neutral", "info", ...).
std::string zrToneName(ZRTone tone);

// A tag or tag-like status: its text, tone and symbol.
struct ZRStatusTag {
    std::string text;
    ZRTone tone = ZRTone::neutral;
    std::string symbol;
    bool operator==(const ZRStatusTag&) const = default;
};

}  // namespace tabloom
