/*
 * Maps each ZRTone to the view's name for it; a value outside the enum falls back to "neutral".
 */
#include "ui/zr/ZRTone.h"

namespace tabloom {

std::string zrToneName(ZRTone tone) {
    switch (tone) {
    case ZRTone::neutral: return "neutral";
    case ZRTone::info: return "info";
    case ZRTone::success: return "success";
    case ZRTone::warning: return "warning";
    case ZRTone::error: return "error";
    }
    return "neutral";
}

}  // namespace tabloom
